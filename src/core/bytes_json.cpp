#include "core/bytes_json.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace tavro {

namespace {

struct Digits {
  std::array<char, 256 * 4> text{};  // up to three digits and a comma per value
  std::array<std::uint8_t, 256> len{};
  constexpr Digits() {
    for (int v = 0; v < 256; ++v) {
      char* p = &text[v * 4];
      int n = 0;
      if (v >= 100) p[n++] = static_cast<char>('0' + v / 100);
      if (v >= 10) p[n++] = static_cast<char>('0' + v / 10 % 10);
      p[n++] = static_cast<char>('0' + v % 10);
      p[n] = ',';
      len[v] = static_cast<std::uint8_t>(n);
    }
  }
};
constexpr Digits kDigits;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void append_bytes_json(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  out.resize(start + 2 + bytes.size() * 4);
  char* p = out.data() + start;
  *p++ = '[';
  for (unsigned char b : bytes) {
    // Copies four bytes (digits and a comma) and advances past the digits and the comma.
    std::memcpy(p, &kDigits.text[b * 4], 4);
    p += kDigits.len[b] + 1;
  }
  if (!bytes.empty()) --p;  // the last comma
  *p++ = ']';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string bytes_json(std::string_view bytes) {
  std::string out;
  append_bytes_json(out, bytes);
  return out;
}

Result<std::string, std::string> parse_bytes_json(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto skip = [&] {
    while (p < end && is_ws(*p)) ++p;
  };
  skip();
  if (p == end || *p != '[') return err("invalid type: expected a sequence of bytes");
  ++p;
  std::string out;
  // Every value takes at least two bytes of text ("0,"), which bounds the reservation.
  out.reserve(static_cast<std::size_t>(end - p) / 2 + 1);
  skip();
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      skip();
      if (p == end) return err("EOF while parsing a list");
      if (*p < '0' || *p > '9') return err("invalid value: expected an integer 0 to 255");
      unsigned v = static_cast<unsigned>(*p++ - '0');
      int digits = 1;
      while (p < end && *p >= '0' && *p <= '9') {
        if (v == 0 || ++digits > 3) return err("invalid value: expected an integer 0 to 255");
        v = v * 10 + static_cast<unsigned>(*p++ - '0');
      }
      if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return err("invalid type: floating point, expected u8");
      if (v > 255) return err("invalid value: integer `" + std::to_string(v) + "`, expected u8");
      out.push_back(static_cast<char>(v));
      skip();
      if (p == end) return err("EOF while parsing a list");
      if (*p == ',') {
        ++p;
        continue;
      }
      if (*p == ']') {
        ++p;
        break;
      }
      return err("expected `,` or `]`");
    }
  }
  skip();
  if (p != end) return err("trailing characters");
  return out;
}

}  // namespace tavro
