#include "core/blocking_pool.h"

#include <cstdio>
#include <thread>

namespace tavro {

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds idle_exit)
    : max_threads_(max_threads), idle_exit_(idle_exit) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  gone_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::submit(Task task) {
  std::unique_lock lock(mu_);
  queue_.push_back(std::move(task));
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

void BlockingPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool got = cv_.wait_for(lock, idle_exit_, [this] { return !queue_.empty() || stopping_; });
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
  }
}

}  // namespace tavro
