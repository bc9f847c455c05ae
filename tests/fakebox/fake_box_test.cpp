// The fake box's own contract that suites rely on when they tear it down.
#include "fake_box.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace tavro::fakebox {
namespace {

using namespace std::chrono_literals;

// stop() returns only after a handler that was running has finished, so an owner may free what
// its handlers use straight after it; afterwards nothing is served, and stopping again (the
// destructor does) is harmless.
TEST(FakeBox, StopWaitsForTheRunningHandlerThenServesNoMore) {
  struct Gate {
    std::promise<void> entered;
    std::shared_future<void> release;
    std::atomic<bool> finished{false};
  };
  auto gate = std::make_shared<Gate>();
  std::promise<void> release;
  gate->release = release.get_future().share();

  FakeBox box;
  box.on("GET", "/slow", [gate](const Recorded&) {
    gate->entered.set_value();
    gate->release.wait_for(5s);
    gate->finished = true;
    return FakeBox::text(200, "late");
  });
  std::thread client([url = box.url()] { httplib::Client(url).Get("/slow"); });
  EXPECT_EQ(gate->entered.get_future().wait_for(5s), std::future_status::ready);

  std::thread releaser([&release] {
    std::this_thread::sleep_for(200ms);
    release.set_value();
  });
  box.stop();
  EXPECT_TRUE(gate->finished) << "stop() returned while a handler still ran";
  releaser.join();
  client.join();

  httplib::Client after(box.url());
  after.set_connection_timeout(2s);
  EXPECT_FALSE(after.Get("/slow")) << "the box served after stop()";
  box.stop();
  EXPECT_EQ(box.requests().size(), 1u);
}

}  // namespace
}  // namespace tavro::fakebox
