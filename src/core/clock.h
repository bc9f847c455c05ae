#pragma once
// The clock seam: code that needs the time takes a Clock& (the system clock by default), so
// tests can set and advance time instead of sleeping.
#include <chrono>
#include <mutex>

namespace tavro {

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall time: what the box's expiry times are compared with.
  virtual std::chrono::system_clock::time_point wall() const = 0;
  // Monotonic time: for deadlines and cache ages, unaffected by clock changes.
  virtual std::chrono::steady_clock::time_point mono() const = 0;

  // The real clocks; lives for the whole process.
  static const Clock& system();
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::chrono::system_clock::time_point wall = std::chrono::sys_days{std::chrono::year{2026} / 1 /
                                                                                          1})
      : wall_(wall) {}

  std::chrono::system_clock::time_point wall() const override {
    std::lock_guard lock(mu_);
    return wall_;
  }
  std::chrono::steady_clock::time_point mono() const override {
    std::lock_guard lock(mu_);
    return mono_;
  }
  // Moves both clocks forward.
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mu_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
    mono_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
  }
  // Sets the wall clock alone, as a user changing the system time would.
  void set_wall(std::chrono::system_clock::time_point t) {
    std::lock_guard lock(mu_);
    wall_ = t;
  }

 private:
  mutable std::mutex mu_;
  std::chrono::system_clock::time_point wall_;
  std::chrono::steady_clock::time_point mono_{};
};

}  // namespace tavro
