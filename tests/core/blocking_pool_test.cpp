#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tavro {
namespace {

TEST(BlockingPool, BlockedBodiesRunSideBySideAndThePoolGrows) {
  BlockingPool pool(64, std::chrono::milliseconds(200));
  constexpr int kTasks = 20;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool release = false;
  std::atomic<int> finished{0};
  for (int i = 0; i < kTasks; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      cv.wait(lock, [&] { return release; });
      ++finished;
    });
  }
  {
    // Every body is in flight at once: none waits for a free worker.
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == kTasks; }));
    EXPECT_GE(pool.thread_count(), static_cast<size_t>(kTasks));
    release = true;
    cv.notify_all();
  }
  for (int i = 0; i < 1000 && finished < kTasks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(finished, kTasks);
  // Idle workers leave.
  for (int i = 0; i < 400 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(BlockingPool, AThrowingTaskDoesNotTakeTheWorkerDown) {
  BlockingPool pool(1, std::chrono::seconds(5));
  std::atomic<bool> ran{false};
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { ran = true; });
  for (int i = 0; i < 1000 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace tavro
