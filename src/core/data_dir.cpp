/*
 * Finds the application's data directory and reads, replaces and removes the files in it. The file
 * operations go through data_file_path, which resolves the directory anew and creates it unless
 * its path is empty, so even a read or a removal can create directories. A replacement is written
 * to a temporary file next to its target and then renamed over it. The shared state is the
 * installed lookup, guarded by a mutex.
 */
#include "core/data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/os_error.h"
#include "core/text.h"
#include "core/unique_handle.h"
#include "core/write_all.h"

namespace tavro {
namespace fs = std::filesystem;

namespace {

std::mutex g_lookup_mu;
AppDataLookup g_app_data;  // under g_lookup_mu

// mkdir -p with mode 0700 for every directory it creates.
bool make_dirs(const fs::path& dir, std::string& why) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // For /a/b the steps are /, /a and /a/b: the root is skipped, the other two go to mkdir.
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      why = errno_text(errno);
      return false;
    }
  }
  // mkdir answers EEXIST for a plain file of that name too, so this check decides whether the path
  // really ended as a directory.
  if (!fs::is_directory(dir, ec)) {
    why = errno_text(ENOTDIR);
    return false;
  }
  return true;
}

}  // namespace

void set_app_data_lookup(AppDataLookup lookup) {
  std::lock_guard lock(g_lookup_mu);
  g_app_data = std::move(lookup);
}

Result<fs::path> data_dir() {
  if (const char* env = std::getenv("TAVRO_DATA_DIR"); env && is_valid_utf8(env)) return fs::path(env);
  AppDataLookup lookup;
  {
    // Copied under the lock but called after its release, so a lookup that is slow or installs
    // another one cannot block or deadlock on the mutex.
    std::lock_guard lock(g_lookup_mu);
    lookup = g_app_data;
  }
  // Without the lookup the start-up skipped a step: a fault of ours, said as such.
  if (!lookup) return err(std::string(kNoLookup));
  std::optional<fs::path> base = lookup();
  if (!base) return err("no application data directory");
  return *base / std::string(kAppIdentifier);
}

Result<fs::path> data_file_path(std::string_view name) {
  TAVRO_TRY(fs::path dir, data_dir());
  if (!dir.empty()) {
    std::string why;
    if (!make_dirs(dir, why)) return err("create data dir: " + why);
  }
  return dir / std::string(name);
}

Result<void> remove_data_file(std::string_view name) {
  TAVRO_TRY(fs::path path, data_file_path(name));
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return err("remove: " + errno_text(errno));
  return {};
}

namespace {

// Writes everything to a new, exclusively created temporary file beside `target` (mkostemps
// opens with O_EXCL, so a planted link is never followed) and answers its path.
Result<std::string> write_temp(const fs::path& target, std::string_view content) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / (target.filename().string() + "-XXXXXX.tmp")).string();
  // The 4 is the length of ".tmp", the suffix after the six X's; mkostemps writes the chosen name
  // back into tmpl.
  UniqueFd fd(::mkostemps(tmpl.data(), 4, O_CLOEXEC));
  if (fd.get() < 0) return err("write: " + errno_text(errno));
  // Takes the error code by value, because the close and the unlink here may overwrite errno.
  auto fail = [&](int e) -> Result<std::string> {
    fd = UniqueFd();
    ::unlink(tmpl.c_str());
    return err("write: " + errno_text(e));
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail(errno);
  if (auto written = write_all(fd.get(), content); !written) return fail(written.error());
  // The bytes must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (::close(fd.release()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return err("write: " + errno_text(e));
  }
  return tmpl;
}

}  // namespace

Result<void> replace_data_file(std::string_view name, std::string_view bytes) {
  TAVRO_TRY(fs::path path, data_file_path(name));
  TAVRO_TRY(std::string tmp, write_temp(path, bytes));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return err("rename: " + errno_text(e));
  }
  return {};
}

Result<std::optional<std::string>> read_data_file(std::string_view name, std::size_t cap) {
  TAVRO_TRY(fs::path path, data_file_path(name));
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return err("read: " + errno_text(errno));
  }
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err("read: " + errno_text(errno));
    if (n == 0) break;
    // Tested before the append, so content never exceeds cap; a file of exactly cap bytes is
    // accepted.
    if (content.size() + static_cast<size_t>(n) > cap) return err("too large");
    content.append(buf, static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(content));
}

}  // namespace tavro
