/*
 * Checks a media type in one left-to-right pass: the helpers share the index `i`, moving it past
 * what they accept, and is_media_type tests the separator found there. A failed quoted() may leave
 * `i` moved, so a failure ends the whole check.
 */
#include "http/media_type.h"

#include <cstring>

namespace tavro::http {
namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL, so a NUL byte is ruled out first.
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Consumes a non-empty token at `i`.
bool token(std::string_view s, size_t& i) {
  size_t start = i;
  while (i < s.size() && is_token_char(s[i])) ++i;
  return i > start;
}

void spaces(std::string_view s, size_t& i) {
  while (i < s.size() && s[i] == ' ') ++i;
}

// Consumes a quoted string at `i`: printable ASCII or UTF-8 bytes, with backslash escapes.
bool quoted(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] != '"') return false;
  for (++i; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      // Steps onto the escaped byte, so an escaped quote does not end the string.
      if (++i >= s.size()) return false;
      auto e = static_cast<unsigned char>(s[i]);
      if (e < 0x20 || e == 0x7f) return false;
    }
  }
  return false;
}

}  // namespace

bool is_media_type(std::string_view s) {
  size_t i = 0;
  if (!token(s, i) || i >= s.size() || s[i] != '/') return false;
  ++i;
  if (!token(s, i)) return false;
  while (true) {
    spaces(s, i);
    // Trailing spaces pass, but "text/plain;" fails, since a name must follow each semicolon.
    if (i == s.size()) return true;
    if (s[i] != ';') return false;
    ++i;
    spaces(s, i);
    if (!token(s, i) || i >= s.size() || s[i] != '=') return false;
    ++i;
    if (!(s.size() > i && s[i] == '"' ? quoted(s, i) : token(s, i))) return false;
  }
}

}  // namespace tavro::http
