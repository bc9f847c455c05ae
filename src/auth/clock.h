#pragma once
// Time as the token logic reads it: Unix seconds from the project's clock seam, so tests
// can move the clock instead of waiting.
#include <cstdint>
#include <memory>

#include "core/clock.h"
#include "core/result.h"

namespace tavro::auth {

using Clock = tavro::Clock;

// The process's real clock, shareable as a dependency.
std::shared_ptr<const Clock> system_clock();

// Signed seconds since the Unix epoch by the wall clock (negative before 1970).
std::int64_t wall_seconds(const Clock& clock);
// The wall clock as unsigned seconds, or the clock's error text when it is before 1970.
Result<std::uint64_t> unix_seconds(const Clock& clock);
// The same, 0 before 1970.
std::uint64_t unix_now(const Clock& clock);

}  // namespace tavro::auth
