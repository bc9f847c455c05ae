/*
 * Pure string rules that turn header values, ids and file names into a content type or a name to
 * use. They share no state and return their own strings, so no result points into the caller's
 * text. Both header rules check the bytes first and take the fallback before any parsing.
 */
#include "chat/file_rules.h"

#include <fmt/format.h>

namespace tavro::chat {

namespace {

bool visible_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
  return true;
}

std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string content_type_rule(std::optional<std::string_view> header, std::string_view fallback) {
  // An empty header passes the check, so it gives an empty type, not the fallback.
  if (!header || !visible_ascii(*header)) return std::string(fallback);
  return std::string(*header);
}

std::string file_name_rule(std::optional<std::string_view> header, std::string_view fallback) {
  constexpr std::string_view kKey = "filename=";
  if (!header || !visible_ascii(*header)) return std::string(fallback);
  std::string_view v = *header;
  std::size_t at = v.find(kKey);
  if (at == std::string_view::npos) return std::string(fallback);
  std::string_view rest = v.substr(at + kKey.size());
  // With no second key, find gives npos and substr keeps everything.
  rest = rest.substr(0, rest.find(kKey));
  rest = rest.substr(0, rest.find(';'));
  // Spaces go before quotes, so those inside the quotes stay in the name.
  rest = trim_ascii(rest);
  while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  return std::string(rest);
}

std::string upload_fallback_name(std::string_view id) {
  // An id of eight bytes or fewer is kept whole. If a two-byte character fills bytes 7 and 8, n
  // drops from 8 to 7.
  std::size_t n = std::min<std::size_t>(8, id.size());
  // Back off continuation bytes so that no character is split.
  while (n > 0 && n < id.size() && (static_cast<unsigned char>(id[n]) & 0xC0) == 0x80) --n;
  return "attachment-" + std::string(id.substr(0, n));
}

std::string save_name(std::string_view filename) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  while (!filename.empty() && sep(filename.back())) filename.remove_suffix(1);
  // Trailing separators are already gone: "a/b/" gives "b", and "/" is now empty and ends as
  // "download".
  std::size_t cut = filename.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  // A drive alone ("C:") is a prefix, not a name; "C:x.txt" names x.txt on that drive.
  if (cut == std::string_view::npos && last.size() >= 2 && last[1] == ':' &&
      ((last[0] >= 'A' && last[0] <= 'Z') || (last[0] >= 'a' && last[0] <= 'z')))
    last.remove_prefix(2);
  if (last.empty() || last == "." || last == "..") return "download";
  return std::string(last);
}

std::string numbered_name(std::string_view name, int n) {
  // A final dot still splits: "a." with 1 becomes "a (1).".
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

}  // namespace tavro::chat
