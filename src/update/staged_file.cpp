#include "update/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/os_error.h"

namespace tavro::update {

namespace {

std::string os_error(const char* what, const std::filesystem::path& p, int e) {
  return fmt::format("{} {}: {}", what, p.string(), errno_text(e));
}

}  // namespace

Result<StagedFile> StagedFile::create_beside(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string templ = (dir / ".tavro-update-XXXXXX").string();
  // mkostemp: O_CREAT | O_EXCL with mode 0600.
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return err(os_error("cannot write to the folder", dir, errno));
  return StagedFile(fd, templ);
}

StagedFile::StagedFile(StagedFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)), installed_(o.installed_) {
  o.fd_ = -1;
  o.installed_ = true;  // the moved-from object owns nothing to remove
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<void> StagedFile::write(std::string_view bytes) {
  if (fd_ < 0) return err("the staged file is closed");
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error("cannot write", path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<void> StagedFile::install_over(const std::filesystem::path& target) {
  if (fd_ < 0) return err("the staged file is closed");
  if (::fsync(fd_) != 0) return err(os_error("cannot sync", path_, errno));
  if (::fchmod(fd_, 0755) != 0) return err(os_error("cannot make executable", path_, errno));
  if (::close(fd_) != 0) {
    fd_ = -1;
    return err(os_error("cannot close", path_, errno));
  }
  fd_ = -1;
  if (::rename(path_.c_str(), target.c_str()) != 0) return err(os_error("cannot replace", target, errno));
  installed_ = true;
  // The rename itself survives a crash once the folder is synced.
  std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace tavro::update
