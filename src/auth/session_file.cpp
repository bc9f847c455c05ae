/*
 * Stores the session sealed on disk and reads it back. Saving goes from record text through the
 * protector to a file replacement; loading reverses that, and reports each failure as no session.
 */
#include "auth/session_file.h"

#include "core/data_dir.h"

namespace tavro::auth {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr size_t kMaxSessionFile = size_t{1} << 20;  // no session record is anywhere near this

}  // namespace

Result<void> save_session_file(const Session& s, platform::DataProtector* protector) {
  // Refused before anything is written, so a missing protector leaves the existing file as it is.
  if (!protector) return err("protect: no data protection available");
  auto sealed = protector->protect(session_record_text(s));
  if (!sealed) return err("protect: " + sealed.error());
  return replace_data_file(kSessionFile, *sealed);
}

std::optional<Session> load_session_file(platform::DataProtector* protector) {
  auto read = read_data_file(kSessionFile, kMaxSessionFile);
  // Two cases: the read failed, or it succeeded without content to give.
  if (!read || !*read) return std::nullopt;
  const std::string& content = **read;
  size_t first = 0;
  while (first < content.size() && is_blank(content[first])) ++first;
  if (first == content.size()) return std::nullopt;
  // Plain records need no protector, so this test comes before the null check.
  if (content[first] == '{') return parse_session_record(content);
  if (!protector) return std::nullopt;
  auto plain = protector->unprotect(content);
  if (!plain) return std::nullopt;
  return parse_session_record(*plain);
}

}  // namespace tavro::auth
