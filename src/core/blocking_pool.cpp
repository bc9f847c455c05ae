#include "core/blocking_pool.h"

#include <cstdio>
#include <thread>

#include "core/process_memory.h"

namespace tavro {

namespace {

// Gives free memory back without holding the pool's lock.
void release_unlocked(std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  release_free_memory();
  lock.lock();
}

}  // namespace

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds idle_exit,
                           std::chrono::milliseconds quiet_before_release)
    : max_threads_(max_threads), idle_exit_(idle_exit), quiet_before_release_(quiet_before_release) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  gone_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(Task task) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(task));
  ++activity_;
  if (idle_ >= queue_.size() || threads_ >= max_threads_) {
    cv_.notify_one();
    return;
  }
  ++threads_;
  lock.unlock();
  try {
    std::thread([this] { worker(); }).detach();
  } catch (const std::system_error& e) {
    // No new thread: an existing worker picks the task up when it is free.
    std::lock_guard relock(mu_);
    --threads_;
    std::fprintf(stderr, "blocking pool: cannot start a worker: %s\n", e.what());
  }
}

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mu_);
  return threads_;
}

std::uint64_t BlockingPool::releases() const {
  std::lock_guard lock(mu_);
  return releases_;
}

bool BlockingPool::wait_then_release(std::unique_lock<std::mutex>& lock) {
  releaser_waits_ = true;
  const auto woken = [this] { return !queue_.empty() || stopping_; };
  bool got = false;
  auto waited = std::chrono::milliseconds(0);
  for (std::uint64_t seen = activity_; waited < idle_exit_; waited += quiet_before_release_) {
    if (cv_.wait_for(lock, quiet_before_release_, woken)) {
      got = true;
      break;
    }
    // Not while a task runs (it may be a long one), nor before a quiet moment.
    if (activity_ != seen || idle_ != threads_) {
      seen = activity_;
      continue;
    }
    release_unlocked(lock);
    ++releases_;
    releaser_waits_ = false;
    return cv_.wait_for(lock, idle_exit_, woken);
  }
  releaser_waits_ = false;
  return got;
}

void BlockingPool::worker() {
  std::unique_lock lock(mu_);
  const auto woken = [this] { return !queue_.empty() || stopping_; };
  for (;;) {
    ++idle_;
    bool got = false;
    if (release_due_ && !releaser_waits_) {
      got = wait_then_release(lock);
    } else {
      got = cv_.wait_for(lock, idle_exit_, woken);
    }
    --idle_;
    if (!got || queue_.empty()) {
      // The first worker to leave after tasks ran gives memory back again: answers freed on
      // the UI thread after the quiet moment (it may run behind the workers) went back into
      // the arenas since.
      if (!got && release_due_) {
        release_due_ = false;
        release_unlocked(lock);
        ++releases_;
      }
      --threads_;
      gone_.notify_all();
      return;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    lock.lock();
    ++activity_;
    release_due_ = true;
  }
}

}  // namespace tavro
