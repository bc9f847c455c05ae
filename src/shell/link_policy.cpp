#include "shell/link_policy.h"

#include <glib.h>

#include <string>

namespace tavro::shell {

namespace {

bool is_word_char(gunichar c) {
  if (c == '_' || c == 0x200C || c == 0x200D) return true;
  if (g_unichar_isalpha(c) || g_unichar_isdigit(c) || g_unichar_ismark(c)) return true;
  auto t = g_unichar_type(c);
  return t == G_UNICODE_CONNECT_PUNCTUATION || t == G_UNICODE_LETTER_NUMBER;
}

// Reads one UTF-8 character at `pos`, moving past it; false at the end or on a bad byte.
bool next_char(std::string_view s, size_t& pos, gunichar& out) {
  if (pos >= s.size()) return false;
  gunichar c = g_utf8_get_char_validated(s.data() + pos, static_cast<gssize>(s.size() - pos));
  if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
  out = c;
  pos += g_unichar_to_utf8(c, nullptr);
  return true;
}

}  // namespace

bool is_openable_link(std::string_view url) {
  size_t pos = std::string_view::npos;
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) pos = prefix.size();
  if (pos == std::string_view::npos) return false;
  // \w+ then .+ : one word character, then at least one more character that is not a
  // line feed (the rest of the text is not looked at).
  gunichar c = 0;
  if (!next_char(url, pos, c) || !is_word_char(c)) return false;
  return next_char(url, pos, c) && c != '\n';
}

bool is_app_origin(std::string_view uri) {
  if (!uri.starts_with(kAppOrigin)) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

bool is_allowed_navigation(std::string_view uri) {
  if (is_app_origin(uri)) return true;
  if (uri.starts_with("blob:") && is_app_origin(uri.substr(5))) return true;
  return uri == "about:blank" || uri == "about:srcdoc";
}

}  // namespace tavro::shell
