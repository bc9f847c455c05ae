#pragma once
// An elastic pool of blocking worker threads: it grows on demand (a body may hold a worker
// for seconds: auth bodies across HTTP calls, LAN browsing) and idle workers exit.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tavro {

class BlockingPool {
 public:
  using Task = std::function<void()>;

  explicit BlockingPool(size_t max_threads = 256, std::chrono::milliseconds idle_exit = std::chrono::seconds(10));
  // Lets queued tasks finish, then waits for every worker to leave (the application's pool,
  // in its AppContext, is never destroyed: the process ends with _exit).
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `task` on a worker. The task must not throw; anything it throws is swallowed
  // (callers that answer the page wrap their bodies, see ipc/dispatch).
  void submit(Task task);

  size_t thread_count() const;

 private:
  void worker();

  const size_t max_threads_;
  const std::chrono::milliseconds idle_exit_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::condition_variable gone_;
  size_t threads_ = 0;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace tavro
