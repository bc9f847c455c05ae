#include "core/os_error.h"

#include <cstring>

#include <fmt/format.h>

namespace tavro {

std::string errno_text(int e) {
  char buf[256];
  // The GNU form: the answer may be a static text rather than `buf`.
  return strerror_r(e, buf, sizeof buf);
}

std::string os_error_text(int e) { return fmt::format("{} (os error {})", errno_text(e), e); }

}  // namespace tavro
