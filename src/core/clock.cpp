#include "core/clock.h"

namespace tavro {

namespace {
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return std::chrono::system_clock::now(); }
  std::chrono::steady_clock::time_point mono() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& Clock::system() {
  // Leaked: detached threads may still read the time while the process exits.
  static const SystemClock* clock = new SystemClock();
  return *clock;
}

}  // namespace tavro
