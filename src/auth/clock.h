#pragma once
// Time seams of the token logic, so tests can move the clock instead of waiting.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"

namespace tavro::auth {

class Clock {
 public:
  virtual ~Clock() = default;
  // Signed seconds since the Unix epoch by the wall clock (negative before 1970).
  virtual std::int64_t wall_seconds() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t wall_seconds() const override;
  std::chrono::steady_clock::time_point monotonic() const override;
};

// The wall clock as unsigned seconds, or the clock's error text when it is before 1970.
Result<std::uint64_t> unix_seconds(const Clock& clock);
// The same, 0 before 1970.
std::uint64_t unix_now(const Clock& clock);

}  // namespace tavro::auth
