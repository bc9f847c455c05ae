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
  // The folder where applications keep each user's data (the data directory lies in it),
  // nullopt when the system names none. Read anew on every call. Any thread.
  virtual std::optional<std::filesystem::path> app_data() const = 0;
};

// The XDG user directories: Downloads is XDG_DOWNLOAD_DIR of user-dirs.dirs, read through
// GLib; application data is the XDG data home: XDG_DATA_HOME when it is an absolute path,
// else .local/share in the home folder (HOME when not empty, else the password database's).
std::unique_ptr<KnownFolders> make_system_known_folders();

}  // namespace tavro::platform
