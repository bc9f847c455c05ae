#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "core/process_memory.h"
#include "support/test_support.h"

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

// Answers made on many workers at once and freed on another thread as they come (as the UI
// thread does, behind the workers), between small blocks that stay (as the workers' own state
// does): each worker's allocator arena kept the freed memory, until the pool gave it back as
// its idle workers left, even with one body still holding a worker.
TEST(BlockingPool, GivesFreedMemoryBackAsIdleWorkersLeaveEvenWithABodyStillRunning) {
  set_up_process_memory();  // as the application does at start-up
  BlockingPool pool(64, std::chrono::seconds(2), std::chrono::milliseconds(200));
  auto held = std::make_shared<testing::Gate>();
  pool.submit([held] { held->wait(std::chrono::seconds(60)); });  // LAN browsing, say
  struct Opens {
    std::shared_ptr<testing::Gate> gate;
    ~Opens() { gate->open(); }
  } opens{held};
  const long start_kib = testing::rss_kib();

  constexpr int kWorkers = 32, kAnswers = 40;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0, finished = 0;
  std::vector<std::unique_ptr<char[]>> answers, kept;
  for (int w = 0; w < kWorkers; ++w) {
    pool.submit([&, w] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      cv.wait(lock, [&] { return started == kWorkers; });  // all in flight together
      for (int i = 0; i < kAnswers; ++i) {
        lock.unlock();
        // 1 KiB to 2 MiB, every page touched.
        const std::size_t size = std::size_t{1024} << ((w + i * 7) % 12);
        auto answer = std::make_unique<char[]>(size);
        for (std::size_t at = 0; at < size; at += 4096) answer[at] = 1;
        auto small = std::make_unique<char[]>(64);
        lock.lock();
        answers.push_back(std::move(answer));
        kept.push_back(std::move(small));
        cv.notify_all();
      }
      ++finished;
      cv.notify_all();
    });
  }
  long peak_kib = 0;
  {
    std::unique_lock lock(mu);
    for (;;) {
      ASSERT_TRUE(
          cv.wait_for(lock, std::chrono::seconds(30), [&] { return !answers.empty() || finished == kWorkers; }));
      if (answers.empty()) break;
      peak_kib = std::max(peak_kib, testing::rss_kib());
      auto taken = std::move(answers);
      lock.unlock();
      taken.clear();
      lock.lock();
    }
  }
  // The idle workers leave, the first of them giving memory back; the held one stays.
  for (int i = 0; i < 3000 && pool.thread_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(pool.thread_count(), 1u);
  const long idle_kib = testing::rss_kib();
  std::printf("RSS: start %ld MiB, peak %ld MiB, idle %ld MiB\n", start_kib / 1024, peak_kib / 1024, idle_kib / 1024);
  if (!testing::kSanitized) {
    EXPECT_LT(idle_kib - start_kib, 24 * 1024) << "the freed answers' memory stayed with the process";
  }
}

}  // namespace
}  // namespace tavro
