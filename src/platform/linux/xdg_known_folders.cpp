#include <glib.h>

#include "platform/known_folders.h"

namespace tavro::platform {

namespace {

class XdgKnownFolders final : public KnownFolders {
 public:
  std::optional<std::filesystem::path> downloads() const override {
    // GLib reads user-dirs.dirs once and guards its cache with a lock of its own.
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (!dir || !*dir) return std::nullopt;
    return std::filesystem::path(dir);
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_system_known_folders() { return std::make_unique<XdgKnownFolders>(); }

}  // namespace tavro::platform
