#pragma once
// Installing a new executable in place: the download goes to a hidden file beside the
// target, created exclusively with mode 0600, and replaces the target by one rename once
// it is complete, synced and made executable. Until then the target is untouched; a staged
// file that is not installed is removed.
//
//   auto staged = StagedFile::create_beside(exe);   // "<dir>/.tavro-update-XXXXXX"
//   staged->write(bytes) ...
//   staged->install_over(exe);                       // fsync, chmod 0755, rename, fsync dir
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "core/unique_handle.h"

namespace tavro::update {

class StagedFile {
 public:
  static Result<StagedFile> create_beside(const std::filesystem::path& target);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();

  Result<void> write(std::string_view bytes);
  Result<void> install_over(const std::filesystem::path& target);
  const std::filesystem::path& path() const { return path_; }

 private:
  StagedFile(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  UniqueFd fd_;
  std::filesystem::path path_;
  bool installed_ = false;
};

}  // namespace tavro::update
