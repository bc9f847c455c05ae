#include "core/data_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/text.h"

namespace tavro {
namespace fs = std::filesystem;

namespace {

std::string home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return {};
}

// The system's text for an errno value (strerror is not thread-safe).
std::string errno_text(int e) {
  char buf[256];
  return strerror_r(e, buf, sizeof buf);
}

// mkdir -p with mode 0700 for every directory it creates.
bool make_dirs(const fs::path& dir, std::string& why) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      why = errno_text(errno);
      return false;
    }
  }
  if (!fs::is_directory(dir, ec)) {
    why = errno_text(ENOTDIR);
    return false;
  }
  return true;
}

}  // namespace

Result<fs::path> data_dir() {
  if (const char* env = std::getenv("TAVRO_DATA_DIR"); env && is_valid_utf8(env)) return fs::path(env);
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    std::string home = home_dir();
    if (home.empty()) return err("no application data directory");
    base = home + "/.local/share";
  }
  return fs::path(base) / std::string(kAppIdentifier);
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

}  // namespace tavro
