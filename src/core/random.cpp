/*
 * Reads kernel random bytes in try_random_bytes, which reports an errno; random_bytes aborts on
 * that failure, so random_hex and uuid_v4, built on it, need no error path.
 */
#include "core/random.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "core/os_error.h"
#include "core/text.h"

namespace tavro {

Result<void, int> try_random_bytes(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno and would loop forever, so it is reported as EIO.
    if (n <= 0) return err(n < 0 ? errno : EIO);
    got += static_cast<std::size_t>(n);
  }
  return {};
}

void random_bytes(std::span<unsigned char> out) {
  if (auto got = try_random_bytes(out); !got) {
    std::fprintf(stderr, "the system's random source failed: %s\n", errno_text(got.error()).c_str());
    std::abort();
  }
}

std::string random_hex(std::size_t bytes) {
  std::string out;
  out.reserve(bytes * 2);
  unsigned char buf[32];
  while (bytes > 0) {
    std::size_t n = bytes < sizeof buf ? bytes : sizeof buf;
    random_bytes({buf, n});
    append_hex(out, {buf, n});
    bytes -= n;
  }
  return out;
}

std::string uuid_v4() {
  std::array<unsigned char, 16> b{};
  random_bytes(b);
  // The high half of byte 6 becomes the version digit 4: 0xA7 turns into 0x47.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  // The top two bits become 10, so 0xFF turns into 0xBF.
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    append_hex(out, {&b[i], 1});
  }
  return out;
}

}  // namespace tavro
