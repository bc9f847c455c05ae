/*
 * Writes chunks to disk in two phases: the bytes fill an exclusively created temporary file, which
 * is then moved to a free name. Both phases address files relative to one open directory
 * descriptor, so they stay in the same folder even if its path is renamed meanwhile. TempFile ties
 * cleanup to scope: once it exists, an early return unlinks the partial file, until keep() is
 * called after a successful move.
 */
#include "chat/save_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "chat/file_rules.h"
#include "core/os_error.h"
#include "core/random.h"
#include "core/unique_handle.h"
#include "core/write_all.h"

namespace tavro::chat {

namespace {

constexpr int kMaxNumber = 999;

// The hidden temporary file, removed unless it was moved into place.
class TempFile {
 public:
  TempFile(int dir, std::string name, UniqueFd fd) : dir_(dir), name_(std::move(name)), fd_(std::move(fd)) {}
  ~TempFile() {
    if (!kept_) ::unlinkat(dir_, name_.c_str(), 0);
  }
  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }
  void keep() { kept_ = true; }
  // release() gives up ownership first, so fd_ does not close the descriptor again. The result
  // matters because some file systems report a failed write only at close.
  int close() { return ::close(fd_.release()); }

 private:
  // Borrowed: the destructor still unlinks through it, so the directory descriptor must outlive
  // this object.
  int dir_;
  std::string name_;
  UniqueFd fd_;
  bool kept_ = false;
};

// Moves `from` to `to` inside `dir` unless `to` exists (a dangling link counts as existing).
// 0, or the errno (EEXIST when the name is taken).
int move_no_replace(int dir, const std::string& from, const std::string& to) {
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS && e != ENOTSUP) return e;
  // A file system without the flag: a hard link is just as exclusive.
  if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dir, from.c_str(), 0);
  return 0;
}

}  // namespace

Result<std::string, SaveFailure> save_exclusive(const std::filesystem::path& dir, std::string_view filename,
                                                const ChunkSource& next) {
  auto write_failure = [](int e) { return err(SaveFailure{SaveFailure::Kind::Write, os_error_text(e)}); };
  UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() < 0) return write_failure(errno);

  const std::string name = save_name(filename);
  std::string temp_name = ".tavro-" + random_hex(8) + ".part";
  UniqueFd fd(::openat(dirfd.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return write_failure(errno);
  TempFile temp(dirfd.get(), std::move(temp_name), std::move(fd));

  for (;;) {
    auto chunk = next();
    if (!chunk) return err(SaveFailure{SaveFailure::Kind::Read, std::move(chunk).error()});
    if (!chunk->has_value()) break;
    if (auto written = write_all(temp.fd(), **chunk); !written) return write_failure(written.error());
  }
  if (temp.close() != 0) return write_failure(errno);

  // n = 0 tries the plain name, so up to 1000 names are tried. The move itself is the existence
  // test: a name taken by another save between two tries just gives EEXIST and the next n.
  for (int n = 0; n <= kMaxNumber; ++n) {
    std::string candidate = n == 0 ? name : numbered_name(name, n);
    int e = move_no_replace(dirfd.get(), temp.name(), candidate);
    if (e == 0) {
      temp.keep();
      return (dir / candidate).string();
    }
    if (e != EEXIST) return write_failure(e);
  }
  return err(SaveFailure{SaveFailure::Kind::Write,
                         fmt::format("\"{}\" and its numbered names up to ({}) are all taken", name, kMaxNumber)});
}

}  // namespace tavro::chat
