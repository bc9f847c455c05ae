/*
 * Builds form-encoded query strings and splices them into a URL; with_query passes names and
 * values through query_component, so an & or = inside them cannot act as a separator.
 */
#include "http/query.h"

#include "core/text.h"

namespace tavro::http {

std::string query_component(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

std::string with_query(std::string_view url, const Headers& pairs) {
  if (pairs.empty()) return std::string(url);
  size_t hash = url.find('#');
  // Without a '#', `hash` is npos and substr takes the whole URL. With one, "/a?x=1#f" plus k=v
  // gives "/a?x=1&k=v#f".
  std::string_view base = url.substr(0, hash);
  std::string out(base);
  out.push_back(base.find('?') == std::string_view::npos ? '?' : '&');
  bool first = true;
  for (const auto& [k, v] : pairs) {
    if (!first) out.push_back('&');
    first = false;
    out += query_component(k);
    out.push_back('=');
    out += query_component(v);
  }
  if (hash != std::string_view::npos) out += url.substr(hash);
  return out;
}

}  // namespace tavro::http
