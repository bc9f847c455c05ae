/*
 * Loops on ::write, dropping the written bytes from the front of the view; a zero return becomes
 * EIO, since retrying could spin forever.
 */
#include "core/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace tavro {

Result<void, int> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(errno);
    if (n == 0) return err(EIO);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace tavro
