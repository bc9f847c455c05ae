#pragma once
// Small text helpers shared by every layer.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tavro {

bool is_valid_utf8(std::string_view s);
// The length of the valid UTF-8 sequence that starts at s[i], or 0 when none does.
size_t utf8_seq_len(std::string_view s, size_t i);
// No byte from 0x80: plain ASCII (and so valid UTF-8).
bool is_ascii(std::string_view s);

// True for the characters of Unicode's White_Space property (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// `s` without leading and trailing White_Space characters (not only ASCII blanks, so a
// pasted U+00A0 or U+3000 goes too). Bytes that are not UTF-8 are kept.
std::string_view trim_white_space_slow(std::string_view s);
inline std::string_view trim_white_space(std::string_view s) {
  // Most texts start and end with a printable ASCII character: nothing to trim.
  const auto printable = [](char c) { return c > 0x20 && c < 0x7F; };
  if (!s.empty() && printable(s.front()) && printable(s.back())) return s;
  return trim_white_space_slow(s);
}

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// `s` cut to at most `max` bytes, stepping back so that the cut does not split a UTF-8
// character ("é" cut after one byte gives "").
std::string_view cut_utf8(std::string_view s, size_t max);

// ASCII case folding for protocol and host text: A-Z onto a-z, every other byte as it is
// (so "É" and "é" stay different).
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_lower(std::string_view s);
// Byte-wise equality with A-Z folded onto a-z.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// Bytes as lower-case hex, two digits each ({0x00, 0x01, 0xab} -> "0001ab"): fingerprints,
// keys, random names and escapes.
void append_hex(std::string& out, std::span<const unsigned char> bytes);
std::string hex_lower(std::span<const unsigned char> bytes);
// One byte as a URL's escape, "%" and two upper-case hex digits (0x2f -> "%2F").
void append_percent_escape(std::string& out, unsigned char byte);
// The value of one hex digit (0-9, a-f, A-F), or -1 for any other character.
int hex_digit(char c);

// One URL path segment: A-Z a-z 0-9 - . _ ~ kept, every other byte as upper-case %XX,
// and exactly "." or ".." as "%2E" / "%2E%2E", so an id can never leave its segment.
std::string encode_path_segment(std::string_view s);

}  // namespace tavro
