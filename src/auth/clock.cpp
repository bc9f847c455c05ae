#include "auth/clock.h"

namespace tavro::auth {

std::int64_t SystemClock::wall_seconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::chrono::steady_clock::time_point SystemClock::monotonic() const { return std::chrono::steady_clock::now(); }

Result<std::uint64_t> unix_seconds(const Clock& clock) {
  const std::int64_t s = clock.wall_seconds();
  if (s < 0) return err("system time is set before the Unix epoch");
  return static_cast<std::uint64_t>(s);
}

std::uint64_t unix_now(const Clock& clock) {
  const std::int64_t s = clock.wall_seconds();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace tavro::auth
