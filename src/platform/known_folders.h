#pragma once
// The user's well-known folders, as the system's settings name them.
#include <filesystem>
#include <memory>
#include <optional>

namespace tavro::platform {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;
  // The Downloads folder, nullopt when the system names none. Any thread.
  virtual std::optional<std::filesystem::path> downloads() const = 0;
};

// The XDG user directories (XDG_DOWNLOAD_DIR of user-dirs.dirs, read through GLib).
std::unique_ptr<KnownFolders> make_system_known_folders();

}  // namespace tavro::platform
