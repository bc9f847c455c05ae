#include "core/blocking_pool.h"

#include <cstdio>
#include <thread>

namespace tavro {

BlockingPool::BlockingPool() : BlockingPool(BlockingPoolSettings{}) {}

BlockingPool::BlockingPool(BlockingPoolSettings settings) : settings_(std::move(settings)) {}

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
  if (idle_ >= queue_.size() || threads_ >= settings_.max_threads) {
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
  // Stays while a release is due, however long the pool or the process stays busy: memory
  // is given back at a quiet moment, never in the middle of work.
  for (std::uint64_t seen = activity_;;) {
    if (cv_.wait_for(lock, settings_.quiet_before_release, woken)) {
      releaser_waits_ = false;
      return true;
    }
    if (activity_ != seen) {
      seen = activity_;
      continue;
    }
    if (!release_due_) break;
    if (!others_quiet(lock) || activity_ != seen || woken()) continue;
    // Not counted as idle while it works: a task submitted meanwhile gets a worker of its own
    // rather than waiting for the release to end. Tasks that end meanwhile make another
    // release due, at the next quiet moment.
    release_due_ = false;
    --idle_;
    lock.unlock();
    try {
      settings_.give_back();
    } catch (...) {
    }
    lock.lock();
    ++idle_;
    ++releases_;
  }
  releaser_waits_ = false;
  return cv_.wait_for(lock, settings_.idle_exit, woken);
}

bool BlockingPool::others_quiet(std::unique_lock<std::mutex>& lock) const {
  if (!settings_.others_quiet) return true;
  lock.unlock();
  bool quiet = false;
  try {
    quiet = settings_.others_quiet();
  } catch (...) {
  }
  lock.lock();
  return quiet;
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
      got = cv_.wait_for(lock, settings_.idle_exit, woken);
    }
    --idle_;
    if (!got || queue_.empty()) {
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
