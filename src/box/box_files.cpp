#include "box/box_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "core/data_dir.h"

namespace tavro::box {

namespace fs = std::filesystem;

namespace {

struct BoxCache {
  std::mutex mu;
  std::optional<BoxRecord> record;
};

struct RecentsCache {
  std::mutex mu;
  std::optional<std::vector<BoxRecord>> list;
};

// Leaked on purpose: detached threads may use them while the process exits.
BoxCache& box_cache() {
  static BoxCache* c = new BoxCache;
  return *c;
}
RecentsCache& recents_cache() {
  static RecentsCache* c = new RecentsCache;
  return *c;
}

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

std::string random_suffix() {
  unsigned char b[8];
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) {
    // Uniqueness, not secrecy, is what matters here; O_EXCL catches any collision.
    static std::atomic<unsigned long> counter{0};
    unsigned long v = static_cast<unsigned long>(::getpid()) * 1000003ul + counter++;
    std::memcpy(b, &v, sizeof b);
  }
  std::string out;
  for (unsigned char c : b) out += fmt::format("{:02x}", c);
  return out;
}

// box.json -> box.<random>.tmp beside it.
fs::path temp_path_for(const fs::path& target) {
  return target.parent_path() / (target.stem().string() + "." + random_suffix() + ".tmp");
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
  if (fd < 0) return err(fmt::format("write: {}", std::strerror(errno)));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err("write: " + why);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return err("write: " + why);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    std::string why = std::strerror(errno);
    ::unlink(tmp.c_str());
    return err("rename: " + why);
  }
  return {};
}

}  // namespace

std::mutex& store_writer_mutex() {
  static std::mutex* mu = new std::mutex;
  return *mu;
}

std::optional<BoxRecord> load_box_record() {
  BoxCache& c = box_cache();
  std::lock_guard lock(c.mu);
  if (c.record) return c.record;
  auto text = read_file(kBoxFile);
  if (!text) return std::nullopt;
  auto parsed = parse_box_record(*text);
  if (!parsed) return std::nullopt;
  c.record = std::move(parsed).value();
  return c.record;
}

std::vector<BoxRecord> read_box_recents() {
  auto text = read_file(kRecentsFile);
  if (!text) return {};
  auto parsed = parse_box_recents(*text);
  if (!parsed) return {};
  return std::move(parsed).value();
}

std::vector<BoxRecord> box_recents_snapshot() {
  RecentsCache& c = recents_cache();
  std::lock_guard lock(c.mu);
  if (!c.list) c.list = read_box_recents();
  return *c.list;
}

Result<void> write_box_record(const BoxRecord& r) { return replace_file(kBoxFile, serialize_box_record(r)); }

Result<void> write_box_recents(const std::vector<BoxRecord>& list) {
  return replace_file(kRecentsFile, serialize_box_recents(list));
}

void set_cached_box(std::optional<BoxRecord> r) {
  BoxCache& c = box_cache();
  std::lock_guard lock(c.mu);
  c.record = std::move(r);
}

void set_cached_recents(std::vector<BoxRecord> list) {
  RecentsCache& c = recents_cache();
  std::lock_guard lock(c.mu);
  c.list = std::move(list);
}

void reset_box_caches_for_tests() {
  set_cached_box(std::nullopt);
  RecentsCache& c = recents_cache();
  std::lock_guard lock(c.mu);
  c.list.reset();
}

}  // namespace tavro::box
