/*
 * Writes a new file under a temporary name in the target's folder and then renames it over the
 * target. The calls go create_beside(), write() as often as needed, then install_over() once. The
 * descriptor shows whether writing is still possible, and installed_ tells the destructor whether
 * the temporary file must go.
 */
#include "update/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "core/os_error.h"
#include "core/write_all.h"

namespace tavro::update {

namespace {

std::string os_error(const char* what, const std::filesystem::path& p, int e) {
  return fmt::format("{} {}: {}", what, p.string(), errno_text(e));
}

}  // namespace

Result<StagedFile> StagedFile::create_beside(const std::filesystem::path& target) {
  std::filesystem::path dir = target.parent_path();
  // A bare file name has an empty parent path, which means the current folder.
  if (dir.empty()) dir = ".";
  // Sharing the target's folder keeps both names on one file system, which rename needs. mkostemp
  // replaces the X's in place, so templ afterwards holds the real name.
  std::string templ = (dir / ".tavro-update-XXXXXX").string();
  // mkostemp: O_CREAT | O_EXCL with mode 0600.
  UniqueFd fd(::mkostemp(templ.data(), O_CLOEXEC));
  if (fd.get() < 0) return err(os_error("cannot write to the folder", dir, errno));
  return StagedFile(std::move(fd), templ);
}

StagedFile::StagedFile(StagedFile&& o) noexcept
    : fd_(std::move(o.fd_)), path_(std::move(o.path_)), installed_(o.installed_) {
  o.installed_ = true;  // the moved-from object owns nothing to remove
}

StagedFile::~StagedFile() {
  fd_ = UniqueFd();  // closed before the file is removed
  if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
}

Result<void> StagedFile::write(std::string_view bytes) {
  if (fd_.get() < 0) return err("the staged file is closed");
  if (auto written = write_all(fd_.get(), bytes); !written)
    return err(os_error("cannot write", path_, written.error()));
  return {};
}

Result<void> StagedFile::install_over(const std::filesystem::path& target) {
  if (fd_.get() < 0) return err("the staged file is closed");
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (::fsync(fd_.get()) != 0) return err(os_error("cannot sync", path_, errno));
  if (::fchmod(fd_.get(), 0755) != 0) return err(os_error("cannot make executable", path_, errno));
  // release() gives the descriptor up first, so the destructor cannot close it a second time, even
  // when this close fails.
  if (::close(fd_.release()) != 0) return err(os_error("cannot close", path_, errno));
  // On failure installed_ stays false, so the destructor removes the temporary file and the old
  // target remains.
  if (::rename(path_.c_str(), target.c_str()) != 0) return err(os_error("cannot replace", target, errno));
  installed_ = true;
  // The rename itself survives a crash once the folder is synced.
  std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
  // The target is already replaced here, so a folder that cannot be opened or synced is not
  // reported as a failure.
  if (const UniqueFd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

}  // namespace tavro::update
