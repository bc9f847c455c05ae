/*
 * Reads the wall clock as whole Unix seconds; the variants differ in how a time before 1970 comes
 * out: negative, as an error or as 0.
 */
#include "auth/clock.h"

#include <chrono>

namespace tavro::auth {

std::shared_ptr<const Clock> system_clock() {
  // Clock::system() lives for the whole process; the pointer never owns it.
  return std::shared_ptr<const Clock>(&Clock::system(), [](const Clock*) {});
}

std::int64_t wall_seconds(const Clock& clock) {
  using namespace std::chrono;
  // duration_cast cuts toward zero: 1.9 s gives 1, but -0.5 s gives 0 and so passes as a valid
  // time.
  return duration_cast<seconds>(clock.wall().time_since_epoch()).count();
}

Result<std::uint64_t> unix_seconds(const Clock& clock) {
  const std::int64_t s = wall_seconds(clock);
  if (s < 0) return err("system time is set before the Unix epoch");
  return static_cast<std::uint64_t>(s);
}

std::uint64_t unix_now(const Clock& clock) {
  const std::int64_t s = wall_seconds(clock);
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

}  // namespace tavro::auth
