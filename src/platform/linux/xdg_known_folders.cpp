#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/known_folders.h"

namespace tavro::platform {

namespace {

// HOME when set and not empty, else the password database's entry for this user; "" when
// neither names one. Not GLib's g_get_home_dir, which keeps the first answer for good.
std::string home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

class XdgKnownFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> downloads() const override {
    // GLib reads user-dirs.dirs once and guards its cache with a lock of its own.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
  }

  std::optional<std::filesystem::path> app_data() const override {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and ignored, as an empty one is.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return std::filesystem::path(xdg);
    std::string home = home_dir();
    if (home.empty()) return std::nullopt;
    return std::filesystem::path(home + "/.local/share");
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_system_known_folders() { return std::make_unique<XdgKnownFolders>(); }

}  // namespace tavro::platform
