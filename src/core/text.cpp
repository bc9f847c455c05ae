/*
 * Checks, trims, cuts, repairs and escapes byte strings that may or may not hold valid UTF-8.
 * utf8_seq_len is the base of validation, trimming and lossy decoding: each asks it for the
 * sequence length at a position and takes 0 to mean malformed. Only a nonzero length may go on to
 * decode_at, which does no checks of its own. The functions share no mutable state; the append
 * functions add to the caller's string, and the trimming and cutting ones return views into their
 * input, which must outlive them.
 */
#include "core/text.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavro {

namespace {

// Length of the maximal prefix of an invalid sequence (what one U+FFFD replaces).
size_t invalid_prefix_len(std::string_view s, size_t i) {
  std::uint8_t c = static_cast<std::uint8_t>(s[i]);
  size_t n = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 1;
  // Starting at 1 means the result is never 0, so the loop in lossy_utf8 always moves forward. For
  // E2 82 41 the 82 fits and the 41 does not, giving 2: one U+FFFD stands for both bytes and the
  // 41 is read afresh.
  size_t k = 1;
  while (k < n && i + k < s.size()) {
    std::uint8_t d = static_cast<std::uint8_t>(s[i + k]);
    std::uint8_t lo = 0x80, hi = 0xBF;
    // Only the second byte has narrower limits: after E0 and F0 they bar overlong forms, after ED
    // surrogates, after F4 values above U+10FFFF. ED A0 80 therefore gives 1 here, and its three
    // bytes become three U+FFFD.
    if (k == 1) {
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    if (d < lo || d > hi) break;
    ++k;
  }
  return k;
}

// Decodes the valid sequence of length n at s[i].
char32_t decode_at(std::string_view s, size_t i, size_t n) {
  const auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  // Each continuation byte adds six bits. E2 80 A8 gives 2 << 12 | 0 << 6 | 0x28, which is U+2028.
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
             (b(3) & 0x3F);
  }
}

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

void append_hex(std::string& out, std::span<const unsigned char> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const unsigned char b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
}

void append_percent_escape(std::string& out, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string hex_lower(std::span<const unsigned char> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  append_hex(out, bytes);
  return out;
}

size_t utf8_seq_len(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t c = b(i);
  if (c < 0x80) return 1;
  size_t n;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    n = 2;
  else if (c == 0xE0) {
    n = 3;
    lo = 0xA0;
  } else if (c >= 0xE1 && c <= 0xEC)
    n = 3;
  else if (c == 0xED) {
    n = 3;
    hi = 0x9F;
  } else if (c >= 0xEE && c <= 0xEF)
    n = 3;
  else if (c == 0xF0) {
    n = 4;
    lo = 0x90;
  } else if (c >= 0xF1 && c <= 0xF3)
    n = 4;
  else if (c == 0xF4) {
    n = 4;
    hi = 0x8F;
  } else
    return 0;
  // Must come before the reads below, which would otherwise pass the end of a sequence cut short
  // by the end of the text.
  if (i + n > s.size()) {
    return 0;
  }
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

bool is_ascii(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
#if defined(__SSE2__)
  // Gathers the high bits of all blocks and tests them once after the loop. For 130 bytes this
  // covers two blocks of 64, and the byte loop below takes the last 2.
  __m128i any = _mm_setzero_si128();
  for (; end - p >= 64; p += 64) {
    const auto* v = reinterpret_cast<const __m128i*>(p);
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                         _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3))));
  }
  if (_mm_movemask_epi8(any)) return false;
#endif
  unsigned char high = 0;
  for (; p < end; ++p) high |= static_cast<unsigned char>(*p);
  return high < 0x80;
}

bool is_valid_utf8(std::string_view s) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  size_t i = 0;
#if defined(__SSE2__)
  // ASCII sixteen bytes at a time up to the first byte from 0x80.
  while (i + 16 <= s.size()) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
    if (high) {
      // The lowest set bit marks the first non-ASCII byte: mask 0x0008 moves i on by 3. Everything
      // before it is ASCII, so i rests on a character boundary, as the loop below needs.
      i += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
      break;
    }
    i += 16;
  }
#endif
  while (i < s.size()) {
    // ASCII eight bytes at a time; a word with a high bit set is walked character by character.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      // memcpy allows a load from any alignment. Byte order does not matter, since the mask tests
      // the same bit in every byte.
      std::memcpy(&word, s.data() + i, 8);
      if ((word & kHighBits) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = utf8_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space_slow(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = utf8_seq_len(s, begin);
    // The test for 0 must come first, as decode_at needs a valid length. A malformed byte ends the
    // trimming and stays.
    if (n == 0 || !is_white_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last character (at most 3 continuation bytes).
    size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
    size_t n = utf8_seq_len(s, start);
    // The sequence must fill the whole span up to end. In "a", 20, 80 the step back lands on the
    // 20, whose length 1 differs from the span of 2, so the stray 80 and the space before it both
    // stay.
    if (n != end - start || !is_white_space(decode_at(s, start, n))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_seq_len(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += invalid_prefix_len(s, i);
    }
  }
  return out;
}

std::string_view cut_utf8(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  // s[cut] is the first byte left out, and a continuation byte there means the cut is inside a
  // character. For 61 C3 A9 with max 2, s[2] is A9, so cut drops to 1 and the result is "a".
  size_t cut = max;
  // A character has at most three continuation bytes; more are not one character anyway.
  for (int k = 0; k < 3 && cut > 0 && (static_cast<std::uint8_t>(s[cut]) & 0xC0) == 0x80; ++k) --cut;
  // Still on a continuation byte after stepping back, so there is no character start to cut at;
  // the plain byte limit applies.
  if ((static_cast<std::uint8_t>(s[cut]) & 0xC0) == 0x80) cut = max;
  return s.substr(0, cut);
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string encode_path_segment(std::string_view s) {
  // Dots are unreserved, so the loop below would leave these two names as they are. Longer runs
  // such as "..." pass through unchanged.
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      append_percent_escape(out, c);
    }
  }
  return out;
}

}  // namespace tavro
