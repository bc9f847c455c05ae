#include "auth/session_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/data_dir.h"

namespace tavro::auth {
namespace {

std::string sys_error(int e) { return std::strerror(e); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Writes everything to a new, exclusively created temporary file in `dir` (mkstemp opens
// with O_EXCL, so a planted link is never followed) and answers its path.
Result<std::string> write_temp(const std::filesystem::path& dir, std::string_view content) {
  std::string tmpl = (dir / "session-XXXXXX.tmp").string();
  int fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
  if (fd < 0) return err("write: " + sys_error(errno));
  auto fail = [&](int e) -> Result<std::string> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return err("write: " + sys_error(e));
  };
  if (::fchmod(fd, 0600) != 0) return fail(errno);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return err("write: " + sys_error(e));
  }
  return tmpl;
}

}  // namespace

Result<void> save_session_file(const Session& s, platform::DataProtector* protector) {
  TAVRO_TRY(std::filesystem::path path, data_file_path(kSessionFile));
  if (!protector) return err("protect: no data protection available");
  auto sealed = protector->protect(session_record_text(s));
  if (!sealed) return err("protect: " + sealed.error());
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  TAVRO_TRY(std::string tmp, write_temp(dir, *sealed));
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return err("rename: " + sys_error(e));
  }
  return {};
}

std::optional<Session> load_session_file(platform::DataProtector* protector) {
  auto path = data_file_path(kSessionFile);
  if (!path) return std::nullopt;
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buf, static_cast<size_t>(n));
    if (content.size() > (1u << 20)) {  // no session record is anywhere near this
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  size_t first = 0;
  while (first < content.size() && is_blank(content[first])) ++first;
  if (first == content.size()) return std::nullopt;
  if (content[first] == '{') return parse_session_record(content);
  if (!protector) return std::nullopt;
  auto plain = protector->unprotect(content);
  if (!plain) return std::nullopt;
  return parse_session_record(*plain);
}

}  // namespace tavro::auth
