#pragma once
// An elastic pool of blocking worker threads: it grows on demand (a body may hold a worker
// for seconds: auth bodies across HTTP calls, LAN browsing) and idle workers exit.
//
// Tasks' answers are made on the workers and freed on the UI thread, into the workers' C
// library arenas, which keep it: after a burst the process would stay at its peak. So once
// the pool has been quiet for a moment after tasks ran, an idle worker gives free memory back
// to the system, and the first idle worker to exit after tasks ran does so again.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace tavro {

class BlockingPool {
 public:
  using Task = std::function<void()>;

  explicit BlockingPool(size_t max_threads = 256, std::chrono::milliseconds idle_exit = std::chrono::seconds(10),
                        std::chrono::milliseconds quiet_before_release = std::chrono::seconds(1));
  // Lets queued tasks finish, then waits for every worker to leave (the application's pool,
  // in its AppContext, is never destroyed: the process ends with _exit).
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `task` on a worker. The task must not throw; anything it throws is swallowed
  // (callers that answer the page wrap their bodies, see ipc/dispatch).
  void submit(Task task);

  size_t thread_count() const;
  // How many times the pool has given free memory back (for tests).
  std::uint64_t releases() const;

 private:
  void worker();
  // Waits as an idle worker that releases memory once the pool is quiet; true when a task or
  // the stop came first. Called and returns with `lock` held.
  bool wait_then_release(std::unique_lock<std::mutex>& lock);

  const size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  const std::chrono::milliseconds quiet_before_release_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::condition_variable gone_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::uint64_t activity_ = 0;  // tasks started and ended
  bool release_due_ = false;    // tasks ended since the last release at a worker's exit
  bool releaser_waits_ = false;
  std::uint64_t releases_ = 0;
};

}  // namespace tavro
