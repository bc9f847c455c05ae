// The fake box's own contract that suites rely on: tearing it down, and holding answers at a gate.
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

// A held route records the request when it comes and answers once the gate opens; the gate then
// stays open. Another route goes by.
TEST(FakeBoxGate, HoldsARoutesAnswersUntilOpened) {
  FakeBox box;
  box.on("DELETE", "/files/*", FakeBox::text(204, ""));
  box.on("GET", "/files", FakeBox::text(200, "list"));
  auto gate = box.hold("DELETE", "/files/*");
  std::atomic<int> status{0};
  std::thread client([&status, url = box.url()] {
    auto res = httplib::Client(url).Delete("/files/1");
    status = res ? res->status : -1;
  });
  ASSERT_TRUE(gate->wait_reached(1, 5s));
  EXPECT_EQ(box.requests().size(), 1u);
  auto list = httplib::Client(box.url()).Get("/files");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, "list");
  EXPECT_EQ(status, 0) << "the held answer went before the gate opened";

  gate->open();
  client.join();
  EXPECT_EQ(status, 204);
  auto again = httplib::Client(box.url()).Delete("/files/2");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 204);
  EXPECT_EQ(gate->reached(), 2u);
  EXPECT_FALSE(gate->overdue());
}

// A streamed answer with a gate on a step writes what comes before it, then waits.
TEST(FakeBoxGate, HoldsAStreamPartWay) {
  FakeBox box;
  auto gate = std::make_shared<Gate>();
  box.on("GET", "/stream", FakeBox::sse({{"first\n"}, {"second\n", 0ms, nullptr, gate}}));
  std::promise<void> first;
  std::string body;
  std::thread client([&, url = box.url()] {
    httplib::Client(url).Get("/stream", [&](const char* data, size_t n) {
      if (body.empty()) first.set_value();
      body.append(data, n);
      return true;
    });
  });
  ASSERT_EQ(first.get_future().wait_for(5s), std::future_status::ready);
  ASSERT_TRUE(gate->wait_reached(1, 5s));
  gate->open();
  client.join();
  EXPECT_EQ(body, "first\nsecond\n");
}

// A client that closes its connection while the rest of its stream is held is seen leaving,
// before the gate's deadline.
TEST(FakeBoxGate, SeesAClientLeaveAStreamItHolds) {
  FakeBox box;
  auto gate = std::make_shared<Gate>(60s);
  box.on("GET", "/stream", FakeBox::sse({{"first\n"}, {"rest\n", 0ms, nullptr, gate}}));
  httplib::Client(box.url()).Get("/stream", [](const char*, size_t) { return false; });
  ASSERT_TRUE(gate->wait_abandoned(1, 20s));
  EXPECT_EQ(gate->reached(), 1u);
  EXPECT_FALSE(gate->overdue());
}

// A test that never opens its gate gets the answer at the deadline, marked overdue; a box that
// stops ends the answers its gates hold.
TEST(FakeBoxGate, ADeadlineOrTheBoxStoppingEndsTheWait) {
  FakeBox box;
  box.on("GET", "/late", FakeBox::text(200, "late"));
  box.on("GET", "/never", FakeBox::text(200, "never"));
  auto late = box.hold("GET", "/late", 300ms);
  auto res = httplib::Client(box.url()).Get("/late");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "late");
  EXPECT_TRUE(late->overdue());

  auto never = box.hold("GET", "/never", 60s);
  std::thread client([url = box.url()] { httplib::Client(url).Get("/never"); });
  ASSERT_TRUE(never->wait_reached(1, 5s));
  box.stop();
  client.join();
  EXPECT_FALSE(never->overdue()) << "stop() waited for the gate's deadline";
}

}  // namespace
}  // namespace tavro::fakebox
