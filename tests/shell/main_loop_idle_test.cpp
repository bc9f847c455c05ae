#include "shell/main_loop_idle.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace tavro::shell {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// A main loop on the default context, run on a thread of its own, woken every `period` to
// work for `work` (no period: a source always ready, so the loop never waits; no work and no
// period: nothing to do at all).
struct Shape {
  std::string name;
  milliseconds period;
  microseconds work;
  bool always_ready;
  bool idle;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class LoopUnderWatch {
 public:
  explicit LoopUnderWatch(const Shape& shape) : state_(std::make_shared<State>()) {
    state_->work = shape.work;
    state_->loop = g_main_loop_new(nullptr, FALSE);
    if (shape.always_ready)
      source_ = g_idle_add(&LoopUnderWatch::dispatch, state_.get());
    else if (shape.period.count() > 0)
      source_ = g_timeout_add(static_cast<guint>(shape.period.count()), &LoopUnderWatch::dispatch, state_.get());
    thread_ = std::thread([s = state_] { g_main_loop_run(s->loop); });
  }
  ~LoopUnderWatch() {
    g_main_loop_quit(state_->loop);
    thread_.join();
    if (source_ != 0) g_source_remove(source_);
    g_main_loop_unref(state_->loop);
  }
  LoopUnderWatch(const LoopUnderWatch&) = delete;
  LoopUnderWatch& operator=(const LoopUnderWatch&) = delete;

  int dispatches() const { return state_->dispatches; }

 private:
  struct State {
    GMainLoop* loop = nullptr;
    microseconds work{};
    std::atomic<int> dispatches{0};
  };

  // Works as a frame's drawing or an answer's handling does: on the loop's own thread.
  static gboolean dispatch(gpointer data) {
    auto* s = static_cast<State*>(data);
    for (const auto until = Clock::now() + s->work; Clock::now() < until;) {
    }
    ++s->dispatches;
    return G_SOURCE_CONTINUE;
  }

  std::shared_ptr<State> state_;
  guint source_ = 0;
  std::thread thread_;
};

class MainLoopIdle : public ::testing::TestWithParam<Shape> {};

// Enough dispatches that the loop's shape fills the stretch it is judged by, for every shape
// below (a second and more of it).
constexpr int kSettled = 300;

TEST_P(MainLoopIdle, IsIdleExactlyWhenTheLoopWorksLittle) {
  const Shape& shape = GetParam();
  const auto idle = watch_main_loop_idle();
  LoopUnderWatch loop(shape);
  const bool looping = shape.always_ready || shape.period.count() > 0;
  if (shape.idle) {
    // Asked as the pool asks, now and then from another thread: it must say so in time.
    EXPECT_TRUE(testing::eventually([&] { return (!looping || loop.dispatches() >= kSettled) && idle(); },
                                    std::chrono::seconds(30)))
        << "never idle after " << loop.dispatches() << " dispatches";
    return;
  }
  ASSERT_TRUE(testing::eventually([&] { return loop.dispatches() >= kSettled; }, std::chrono::seconds(30)));
  // Then asked all along the next stretch of as many dispatches: never idle.
  int said_idle = 0;
  const int until = loop.dispatches() + kSettled;
  ASSERT_TRUE(testing::eventually(
      [&] {
        if (idle()) ++said_idle;
        return loop.dispatches() >= until;
      },
      std::chrono::seconds(30)));
  EXPECT_EQ(said_idle, 0);
}

const Shape kShapes[] = {
    // Nothing to do: it waits for events all the time.
    {"AtRest", milliseconds(0), microseconds(0), false, true},
    // An animation: woken about 220 times a second to draw, a quarter of the time in all (a
    // spinner in a window drawn in software).
    {"Drawing", milliseconds(4), microseconds(1000), false, true},
    // Answers handled back to back: it never waits.
    {"AlwaysReady", milliseconds(0), microseconds(5000), true, false},
    // At work most of the time, with short waits between.
    {"MostlyAtWork", milliseconds(20), microseconds(19000), false, false},
};

INSTANTIATE_TEST_SUITE_P(Shapes, MainLoopIdle, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return info.param.name; });

}  // namespace
}  // namespace tavro::shell
