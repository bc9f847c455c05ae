#pragma once
// An elastic pool of blocking worker threads: it grows on demand (a body may hold a worker
// for seconds: auth bodies across HTTP calls, LAN browsing) and idle workers exit.
//
// Tasks' answers are made on the workers and freed on the UI thread, into the workers' C
// library arenas, which keep it: after a burst the process would stay at its peak. So after
// tasks ran, one idle worker stays to give free memory back once the pool has been quiet
// (no task started or ended; one may still run) for a moment and the rest of the process is
// quiet too: a
// release holds each arena's lock in turn, for up to seconds, and a thread that frees into
// that arena meanwhile (the UI thread with an answer or a stream's event) waits behind it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "core/process_memory.h"

namespace tavro {

struct BlockingPoolSettings {
  size_t max_threads = 256;
  std::chrono::milliseconds idle_exit = std::chrono::seconds(10);
  std::chrono::milliseconds quiet_before_release = std::chrono::seconds(1);
  // True when the rest of the process is quiet (the UI thread's main loop idle, say); asked
  // from a worker, without the pool's lock, each time the pool has been quiet for
  // `quiet_before_release`. A release waits until it says so. Unset: always quiet.
  std::function<bool()> others_quiet;
  // Gives free memory back; runs on a worker, without the pool's lock.
  std::function<void()> give_back = release_free_memory;
};

class BlockingPool {
 public:
  using Task = std::function<void()>;

  BlockingPool();
  explicit BlockingPool(BlockingPoolSettings settings);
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
  // Waits as the idle worker that gives memory back once the pool and the rest of the
  // process are quiet; true when a task or the stop came first, false when it is time to
  // leave. Called and returns with `lock` held.
  bool wait_then_release(std::unique_lock<std::mutex>& lock);
  // Asks `others_quiet` without the lock. Called and returns with `lock` held.
  bool others_quiet(std::unique_lock<std::mutex>& lock) const;

  const BlockingPoolSettings settings_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Task> queue_;
  std::condition_variable gone_;
  size_t threads_ = 0;
  size_t idle_ = 0;  // workers waiting for a task (a releaser giving memory back is not)
  bool stopping_ = false;
  std::uint64_t activity_ = 0;  // tasks started and ended
  bool release_due_ = false;    // tasks ended since the last release began
  bool releaser_waits_ = false;
  std::uint64_t releases_ = 0;
};

}  // namespace tavro
