#include "box/box_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "core/data_dir.h"
#include "core/os_error.h"
#include "core/random.h"

namespace tavro::box {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_file(const char* name) {
  auto path = data_file_path(name);
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(ss).str();
}

// box.json -> box.<random>.tmp beside it.
fs::path temp_path_for(const fs::path& target) {
  return target.parent_path() / (target.stem().string() + "." + random_hex(8) + ".tmp");
}

Result<void> replace_file(const char* name, const std::string& bytes) {
  TAVRO_TRY(fs::path target, data_file_path(name));
  fs::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = temp_path_for(target);
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return err(fmt::format("write: {}", errno_text(errno)));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = errno_text(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err("write: " + why);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = errno_text(errno);
    ::unlink(tmp.c_str());
    return err("write: " + why);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    std::string why = errno_text(errno);
    ::unlink(tmp.c_str());
    return err("rename: " + why);
  }
  return {};
}

}  // namespace

std::optional<BoxRecord> read_box_file() {
  auto text = read_file(kBoxFile);
  if (!text) return std::nullopt;
  auto parsed = parse_box_record(*text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::vector<BoxRecord> read_recents_file() {
  auto text = read_file(kRecentsFile);
  if (!text) return {};
  auto parsed = parse_box_recents(*text);
  if (!parsed) return {};
  return std::move(parsed).value();
}

Result<void> write_box_file(const BoxRecord& r) { return replace_file(kBoxFile, serialize_box_record(r)); }

Result<void> write_recents_file(const std::vector<BoxRecord>& list) {
  return replace_file(kRecentsFile, serialize_box_recents(list));
}

}  // namespace tavro::box
