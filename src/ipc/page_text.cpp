#include "ipc/page_text.h"

#include <cstring>

#include "core/json_lexer.h"
#include "core/text.h"

namespace tavro::ipc {

namespace {

constexpr std::string_view kReplacementEscape = "\\ufffd";
constexpr std::string_view kReplacement = "\xef\xbf\xbd";

// The code unit of the escape \uXXXX at `i`, or -1 when there is none there.
long escape_at(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int d = hex_digit(s[k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// The surrogate written in three bytes at `i` (ED A0..BF 80..BF), or -1 when there is none.
long raw_at(std::string_view s, std::size_t i) {
  if (i + 3 > s.size() || s[i] != '\xed') return -1;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  const auto b2 = static_cast<unsigned char>(s[i + 2]);
  if (b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return -1;
  return 0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::optional<std::string> replace_lone_surrogates(std::string_view message) {
  const char* const base = message.data();
  const std::size_t n = message.size();
  std::optional<std::string> out;
  std::size_t copied = 0;  // the text before this is in `out` (once there is one)
  auto replace = [&](std::size_t at, std::size_t len, std::string_view with) {
    if (!out) out.emplace().reserve(n + 16);
    out->append(message.substr(copied, at - copied));
    out->append(with);
    copied = at + len;
  };
  // Only a backslash or the byte ED can begin what is looked for; both are found with memchr.
  std::size_t next_escape = 0;
  std::size_t next_raw = 0;
  auto find = [&](char c, std::size_t from) {
    const void* p = from < n ? std::memchr(base + from, c, n - from) : nullptr;
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - base) : n;
  };
  next_escape = find('\\', 0);
  next_raw = find('\xed', 0);
  while (next_escape < n || next_raw < n) {
    if (next_escape < next_raw) {
      const std::size_t i = next_escape;
      std::size_t end = i + 2;  // past "\x" (an escaped backslash or quote is not a surrogate)
      if (const long u = escape_at(message, i); u >= 0) {
        end = i + 6;
        if (is_high(u) && is_low(escape_at(message, end))) {
          end += 6;
        } else if (is_high(u) || is_low(u)) {
          replace(i, 6, kReplacementEscape);
        }
      }
      next_escape = find('\\', end);
      if (next_raw < end) next_raw = find('\xed', end);
    } else {
      const std::size_t i = next_raw;
      std::size_t end = i + 1;
      if (const long u = raw_at(message, i); u >= 0) {
        end = i + 3;
        if (const long lo = raw_at(message, end); is_high(u) && is_low(lo)) {
          const char32_t cp =
              0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
          std::string pair;
          json::append_utf8(pair, cp);
          replace(i, 6, pair);
          end += 3;
        } else {
          replace(i, 3, kReplacement);
        }
      }
      next_raw = find('\xed', end);
      if (next_escape < end) next_escape = find('\\', end);
    }
  }
  if (out) out->append(message.substr(copied));
  return out;
}

}  // namespace tavro::ipc
