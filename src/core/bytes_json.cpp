#include "core/bytes_json.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "core/json_lexer.h"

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

// Below this a buffer is left to the allocator as it is.
constexpr std::size_t kLargeBuffer = std::size_t{4} << 20;

}  // namespace

void reserve_large(std::string& out, std::size_t n) {
  if (out.capacity() >= n) return;
  out.reserve(n);
  if (n < kLargeBuffer) return;
  // Advice only: where it is refused, the buffer simply fills with small pages.
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto at = reinterpret_cast<std::uintptr_t>(out.data());
  const std::uintptr_t from = (at + page - 1) & ~(page - 1);
  const std::uintptr_t to = (at + out.capacity()) & ~(page - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

std::size_t bytes_json_size(std::string_view bytes) {
  if (bytes.empty()) return 2;
  // Brackets, one comma fewer than values, and one, two or three digits per value.
  std::size_t n = 2 + bytes.size() - 1 + bytes.size();
  for (unsigned char b : bytes) n += (b >= 10) + (b >= 100);
  return n;
}

void append_bytes_json(std::string& out, std::string_view bytes) {
  const std::size_t start = out.size();
  const std::size_t size = bytes_json_size(bytes);
  reserve_large(out, start + size);
  out.resize(start + size);
  char* p = out.data() + start;
  *p++ = '[';
  if (!bytes.empty()) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* last = b + bytes.size() - 1;
    for (; b < last; ++b) {
      // Four bytes (digits, a comma, filler the next value overwrites); past the digits
      // and the comma. The last value goes on its own, so nothing is written past the end.
      std::memcpy(p, &kDigits.text[*b * 4], 4);
      p += kDigits.len[*b] + 1;
    }
    std::memcpy(p, &kDigits.text[*last * 4], kDigits.len[*last]);
    p += kDigits.len[*last];
  }
  *p = ']';
}

std::string bytes_json(std::string_view bytes) {
  std::string out;
  append_bytes_json(out, bytes);
  return out;
}

Result<BytesPrefix, std::string> parse_bytes_json_prefix(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  auto skip = [&] {
    while (p < end && json::is_ws(*p)) ++p;
  };
  skip();
  if (p == end || *p != '[') return err("invalid type: expected a sequence of bytes");
  ++p;
  BytesPrefix out;
  // A list of bytes holds no "]" before its end, and one comma fewer than values: the
  // output is sized once, exactly for a well-formed list (a faulty one fails below).
  const char* close = static_cast<const char*>(std::memchr(p, ']', static_cast<std::size_t>(end - p)));
  const std::size_t values = static_cast<std::size_t>(std::count(p, close ? close : end, ',')) + 1;
  reserve_large(out.bytes, values);
  out.bytes.resize(values);
  char* o = out.bytes.data();
  char* const o_end = o + values;
  auto digit = [&](const char* at) { return static_cast<unsigned>(static_cast<unsigned char>(*at)) - '0'; };
  skip();
  if (p < end && *p == ']') {
    ++p;
  } else {
    for (;;) {
      skip();
      if (p == end) return err("EOF while parsing a list");
      unsigned v = digit(p);
      if (v > 9) return err("invalid value: expected an integer 0 to 255");
      ++p;
      if (p < end && digit(p) <= 9) {
        if (v == 0) return err("invalid value: expected an integer 0 to 255");
        v = v * 10 + digit(p++);
        if (p < end && digit(p) <= 9) {
          v = v * 10 + digit(p++);
          if (p < end && digit(p) <= 9) return err("invalid value: expected an integer 0 to 255");
        }
      }
      if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return err("invalid type: floating point, expected u8");
      if (v > 255) return err("invalid value: integer `" + std::to_string(v) + "`, expected u8");
      if (o == o_end) return err("expected `,` or `]`");  // only a faulty list gets here
      *o++ = static_cast<char>(v);
      if (p < end && *p == ',') {
        ++p;
        continue;
      }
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
  out.bytes.resize(static_cast<std::size_t>(o - out.bytes.data()));
  out.length = static_cast<std::size_t>(p - text.data());
  return out;
}

Result<std::string, std::string> parse_bytes_json(std::string_view text) {
  auto list = parse_bytes_json_prefix(text);
  if (!list) return err(std::move(list).error());
  for (char c : text.substr(list->length))
    if (!json::is_ws(c)) return err("trailing characters");
  return std::move(list->bytes);
}

}  // namespace tavro
