#pragma once
// Showing a file selected in the system file manager.
#include <memory>
#include <string>

#include "core/result.h"

namespace tavro::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Starts showing `path` (an existing file or folder) and returns without waiting for
  // the file manager. The error is the system's text.
  virtual Result<void> show_item(const std::string& path) = 0;
};

// The freedesktop FileManager1 D-Bus service, else the folder opened with its default handler.
std::unique_ptr<FileManager> make_system_file_manager();

}  // namespace tavro::platform
