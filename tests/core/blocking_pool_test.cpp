#include "core/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/process_memory.h"
#include "support/test_support.h"

namespace tavro {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using testing::eventually;

TEST(BlockingPool, BlockedBodiesRunSideBySideAndThePoolGrows) {
  constexpr int kTasks = 20;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0;
  bool release = false;
  std::atomic<int> finished{0};
  // After the state its tasks use: it waits for them before that goes.
  BlockingPool pool({.max_threads = 64, .idle_exit = milliseconds(200)});
  for (int i = 0; i < kTasks; ++i) {
    pool.submit([&] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      cv.wait_for(lock, seconds(30), [&] { return release; });
      ++finished;
    });
  }
  {
    // Every body is in flight at once: none waits for a free worker.
    std::unique_lock lock(mu);
    EXPECT_TRUE(cv.wait_for(lock, seconds(10), [&] { return started == kTasks; }));
    EXPECT_GE(pool.thread_count(), static_cast<size_t>(kTasks));
    release = true;
    cv.notify_all();
  }
  EXPECT_TRUE(eventually([&] { return finished == kTasks; }));
  // Idle workers leave.
  EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
}

TEST(BlockingPool, AThrowingTaskDoesNotTakeTheWorkerDown) {
  std::atomic<bool> ran{false};
  BlockingPool pool({.max_threads = 1, .idle_exit = seconds(5)});
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST(BlockingPool, ATaskSubmittedDuringAReleaseStartsAtOnce) {
  testing::Gate releasing, release_may_end, ran;
  std::atomic<int> given_back{0};
  BlockingPool pool(
      {.max_threads = 8, .idle_exit = seconds(10), .quiet_before_release = milliseconds(20), .give_back = [&] {
         releasing.open();
         release_may_end.wait(seconds(30));
         ++given_back;
       }});
  // Before the pool goes, whatever happened: its releaser must be able to finish.
  struct Ends {
    testing::Gate& gate;
    ~Ends() { gate.open(); }
  } ends{release_may_end};

  pool.submit([] {});
  ASSERT_TRUE(releasing.wait(seconds(10)));
  pool.submit([&] { ran.open(); });
  EXPECT_TRUE(ran.wait(seconds(10))) << "the task waited for the release";
  EXPECT_EQ(given_back, 0) << "the release ended first";
}

// A release holds each allocator arena's lock while it works, and the UI thread would wait
// behind it: the pool gives memory back only when the rest of the process says it is quiet
// too, however long its workers idle meanwhile, and then once.
TEST(BlockingPool, GivesMemoryBackOnlyWhenTheRestOfTheProcessIsQuiet) {
  constexpr int kTasks = 4;
  std::atomic<bool> busy{true};
  std::atomic<int> asked{0}, given_back{0}, given_back_while_busy{0}, started{0};
  BlockingPool pool({.max_threads = 8,
                     .idle_exit = milliseconds(50),
                     .quiet_before_release = milliseconds(20),
                     .others_quiet =
                         [&] {
                           ++asked;
                           return !busy;
                         },
                     .give_back =
                         [&] {
                           if (busy) ++given_back_while_busy;
                           ++given_back;
                         }});
  for (int i = 0; i < kTasks; ++i) {
    pool.submit([&] {
      ++started;
      eventually([&] { return started == kTasks; });  // all in flight together
    });
  }
  // The pool has been quiet several times over, and its other workers have left.
  EXPECT_TRUE(eventually([&] { return asked >= 5 && pool.thread_count() == 1; }));
  EXPECT_EQ(given_back, 0);

  busy = false;
  EXPECT_TRUE(eventually([&] { return given_back == 1 && pool.thread_count() == 0; }));
  EXPECT_EQ(given_back, 1);
  EXPECT_EQ(given_back_while_busy, 0);
}

// Answers made on many workers at once and freed on another thread as they come (as the UI
// thread does, behind the workers), between small blocks that stay (as the workers' own state
// does): each worker's allocator arena kept the freed memory, until the pool gave it back
// once it was quiet, even with one body still holding a worker.
TEST(BlockingPool, GivesFreedMemoryBackOnceQuietEvenWithABodyStillRunning) {
  set_up_process_memory();  // as the application does at start-up
  constexpr int kWorkers = 32, kAnswers = 40;
  std::mutex mu;
  std::condition_variable cv;
  int started = 0, finished = 0;
  std::vector<std::unique_ptr<char[]>> answers, kept;
  testing::Gate held;
  // After the state its tasks use: it waits for them before that goes.
  BlockingPool pool({.max_threads = 64, .idle_exit = seconds(2), .quiet_before_release = milliseconds(200)});
  pool.submit([&held] { held.wait(seconds(60)); });  // LAN browsing, say
  struct Opens {
    testing::Gate& gate;
    ~Opens() { gate.open(); }
  } opens{held};
  const long start_kib = testing::rss_kib();

  for (int w = 0; w < kWorkers; ++w) {
    pool.submit([&, w] {
      std::unique_lock lock(mu);
      ++started;
      cv.notify_all();
      cv.wait_for(lock, seconds(30), [&] { return started == kWorkers; });  // all in flight together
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
      if (!cv.wait_for(lock, seconds(30), [&] { return !answers.empty() || finished == kWorkers; })) {
        ADD_FAILURE() << "the workers stopped answering";
        break;
      }
      if (answers.empty()) break;
      peak_kib = std::max(peak_kib, testing::rss_kib());
      auto taken = std::move(answers);
      lock.unlock();
      taken.clear();
      lock.lock();
    }
  }
  // Given back once quiet; then the idle workers leave (the last once nothing is left to give
  // back), and the held one stays.
  EXPECT_TRUE(eventually([&] { return pool.releases() >= 1 && pool.thread_count() == 1; }, seconds(30)));
  const long idle_kib = testing::rss_kib();
  std::printf("RSS: start %ld MiB, peak %ld MiB, idle %ld MiB\n", start_kib / 1024, peak_kib / 1024, idle_kib / 1024);
  if (!testing::kSanitized) {
    EXPECT_LT(idle_kib - start_kib, 24 * 1024) << "the freed answers' memory stayed with the process";
  }
}

}  // namespace
}  // namespace tavro
