/*
 * Checks and decodes single JSON tokens at a given offset, and finds where tokens end without
 * checking them. The checking readers answer the value with its end offset, or a fault; the
 * skimming ones look only for quotes, brackets and delimiters, so their answer means something
 * only for text proved elsewhere. All of them leave the lexer's own position alone and can be
 * called in any order. Strings are scanned in runs: skip_plain finds the next byte that needs
 * attention, and the text between escapes is copied in one piece.
 */
#include "core/json_lexer.h"

#include <locale.h>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/text.h"

namespace tavro::json {

namespace {

constexpr const char* kEofValue = "EOF while parsing a value";
constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";

// ASCII bytes a text may hold as they are: not the quote, the backslash or a control character.
constexpr bool is_plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The character of a short escape (\" \\ \/ \b \f \n \r \t), or 0 for any other letter.
char short_escape(char e) {
  switch (e) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// A double as strtod reads it in the C locale (the dynamic value's parser gives the same
// value whatever the process's locale is).
double read_double(std::string_view token) {
  // Created once and kept, since plain strtod follows the process's locale, where the decimal
  // point may be a comma.
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", nullptr);
  // strtod needs a terminating zero, which a view into a larger text does not have.
  std::string z(token);
  return c_locale ? ::strtod_l(z.c_str(), nullptr, c_locale) : std::strtod(z.c_str(), nullptr);
}

}  // namespace

const char* skip_plain(const char* begin, const char* p, const char* end) {
#if defined(__SSE2__)
  // Signed, bytes from 0x80 are below the space too: they stop the scan as well.
  const auto others = [](const char* at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)))));
  };
  while (end - p >= 16) {
    // Bit k of the mask stands for p[k], so the lowest set bit is the first stop: a mask of binary
    // 1000 gives p + 3.
    if (const unsigned mask = others(p)) return p + __builtin_ctz(mask);
    p += 16;
  }
  // Fewer than sixteen bytes are left, so the load reaches back over bytes already scanned, which
  // needs sixteen from `begin` on. The shift drops those before `p`: with 5 left it is 11, and bit
  // 0 is p[0] again.
  if (p < end && end - begin >= 16) {
    // The last bytes: the sixteen that end at `end`, those before `p` left out.
    const unsigned mask = others(end - 16) >> (16 - (end - p));
    return mask ? p + __builtin_ctz(mask) : end;
  }
#else
  (void)begin;
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  // Non-zero when a byte of v is zero. A borrow can also mark the byte above a real hit, so the
  // result only tells that the word holds a stop; the byte loop at the end finds where.
  const auto zero_byte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // The XOR turns a matching quote or backslash into a zero byte; the last two terms flag bytes
    // below 0x20 and bytes from 0x80.
    const std::uint64_t other =
        zero_byte(w ^ (kOnes * '"')) | zero_byte(w ^ (kOnes * '\\')) | ((w - kOnes * 0x20) & ~w & kHigh) | (w & kHigh);
    if (other) break;
    p += 8;
  }
  while (p < end && is_plain(static_cast<unsigned char>(*p))) ++p;
  return p;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 takes this branch and becomes C3 A9.
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // U+1F600 becomes F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void append_escaped(std::string& out, std::string_view text) {
  static constexpr std::string_view kShort = "\"\\\b\f\n\r\t";  // written as \ and a letter
  static constexpr std::string_view kLetter = "\"\\bfnrt";
  std::size_t run = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    // The byte must be unsigned here: as a signed char, one from 0x80 would be negative and taken
    // for a control character.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, k - run));
    run = k + 1;
    out.push_back('\\');
    // The two tables run in parallel: a newline is at index 4 of kShort, and kLetter[4] is 'n'.
    if (const std::size_t at = kShort.find(static_cast<char>(c)); at != std::string_view::npos) {
      out.push_back(kLetter[at]);
    } else {
      out += "u00";
      append_hex(out, {&c, 1});
    }
  }
  out.append(text.substr(run));
}

Result<StringToken, Fault> Lexer::string(std::size_t i, std::string* decoded) const {
  const std::size_t n = s_.size();
  const char* const base = s_.data();
  StringToken tok;
  // Four hex digits at `at`: the code unit, or a fault.
  auto hex4 = [&](std::size_t at, char32_t& cp) -> Result<bool, Fault> {
    cp = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      if (at + k >= n) return err(Fault{kEofString, n});
      const int d = hex_digit(s_[at + k]);
      // The offset counts the bad digit itself, hence the + 1.
      if (d < 0) return err(Fault{"invalid escape", at + k + 1});
      cp = cp * 16 + static_cast<char32_t>(d);
    }
    return true;
  };
  std::size_t run = i + 1;  // the text not yet copied into `decoded`
  std::size_t j = i + 1;
  for (;;) {
    j = static_cast<std::size_t>(skip_plain(base, base + j, base + n) - base);
    if (j >= n) return err(Fault{kEofString, n});
    const unsigned char c = static_cast<unsigned char>(s_[j]);
    if (c == '"') break;
    if (c == '\\') {
      if (decoded) {
        // Cleared at the first escape only, so a token without any leaves `decoded` as it was.
        // After a later fault it may hold part of the text.
        if (!tok.escaped) decoded->clear();
        decoded->append(s_.substr(run, j - run));
      }
      tok.escaped = true;
      if (j + 1 >= n) return err(Fault{kEofString, n});
      const char e = s_[j + 1];
      if (e != 'u') {
        const char ch = short_escape(e);
        if (!ch) return err(Fault{"invalid escape", j + 2});
        if (decoded) decoded->push_back(ch);
        j += 2;
        run = j;
        continue;
      }
      char32_t cp;
      if (auto hex = hex4(j + 2, cp); !hex) return err(hex.error());
      j += 6;
      // A low surrogate may only follow a high one, which the next branch consumes together with
      // it.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return err(Fault{kLoneSurrogate, j});
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (j + 1 >= n) return err(Fault{kEofString, n});
        if (s_[j] != '\\' || s_[j + 1] != 'u') return err(Fault{"unexpected end of hex escape", j});
        char32_t lo;
        if (auto hex = hex4(j + 2, lo); !hex) return err(hex.error());
        j += 6;
        if (lo < 0xDC00 || lo > 0xDFFF) return err(Fault{kLoneSurrogate, j});
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
      }
      if (decoded) append_utf8(*decoded, cp);
      run = j;
      continue;
    }
    // skip_plain stopped here, and it is neither quote nor backslash, so the byte is a control
    // character or starts at 0x80.
    if (c < 0x20) return err(Fault{"control character (\\u0000-\\u001F) found while parsing a string", j + 1});
    // From 0x80: one whole UTF-8 character.
    const std::size_t len = utf8_seq_len(s_, j);
    if (len == 0) return err(Fault{"invalid unicode code point", j + 1});
    tok.high = true;
    j += len;
  }
  // The run after the last escape, up to but without the closing quote.
  if (decoded && tok.escaped) decoded->append(s_.substr(run, j - run));
  tok.end = j + 1;
  return tok;
}

Result<NumberToken, Fault> Lexer::number(std::size_t i) const {
  const std::size_t n = s_.size();
  std::size_t k = i;
  auto digits = [&]() -> Result<bool, Fault> {
    if (k >= n) return err(Fault{kEofValue, n});
    if (!is_digit(s_[k])) return err(Fault{"invalid number", k + 1});
    while (k < n && is_digit(s_[k])) ++k;
    return true;
  };
  const bool negative = k < n && s_[k] == '-';
  if (negative) ++k;
  // A leading zero is the whole integer part; only a point, an exponent or the end of the number
  // may follow.
  if (k < n && s_[k] == '0') {
    ++k;
  } else if (auto d = digits(); !d) {
    return err(d.error());
  }
  bool integer = true;
  if (k < n && s_[k] == '.') {
    ++k;
    integer = false;
    if (auto d = digits(); !d) return err(d.error());
  }
  if (k < n && (s_[k] == 'e' || s_[k] == 'E')) {
    ++k;
    integer = false;
    if (k < n && (s_[k] == '+' || s_[k] == '-')) ++k;
    if (auto d = digits(); !d) return err(d.error());
  }
  // Only a leading zero can leave a digit here, as digits() takes every digit it finds.
  if (k < n && is_digit(s_[k])) return err(Fault{"invalid number", k + 1});  // "01"
  NumberToken tok;
  tok.end = k;
  const char* first = s_.data() + i;
  const char* last = s_.data() + k;
  if (integer) {
    // Integers beyond 64 bits are read as floating point, as the dynamic value keeps them.
    if (negative) {
      // from_chars reads the minus sign itself. -9223372036854775808 still fits; one less fails
      // and falls through to floating point.
      if (std::from_chars(first, last, tok.i).ec == std::errc()) {
        tok.kind = NumberToken::Kind::Int;
        return tok;
      }
    } else if (std::from_chars(first, last, tok.u).ec == std::errc()) {
      tok.kind = NumberToken::Kind::UInt;
      return tok;
    }
  }
  tok.kind = NumberToken::Kind::Float;
  tok.f = read_double(s_.substr(i, k - i));
  // 1e400 overflows to infinity and is refused, while 1e-400 underflows to a finite value and is
  // accepted.
  if (!std::isfinite(tok.f)) return err(Fault{"number out of range", k});
  return tok;
}

Result<std::size_t, Fault> Lexer::literal(std::size_t i) const {
  const std::size_t n = s_.size();
  const char c = i < n ? s_[i] : '\0';
  // Any other first byte is held against "null" and fails at its first letter; an offset at the
  // end gives the EOF fault.
  const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (i + k >= n) return err(Fault{kEofValue, n});
    if (s_[i + k] != word[k]) return err(Fault{"expected ident", i + k + 1});
  }
  return i + word.size();
}

std::size_t Lexer::skim_string(std::size_t i) const {
  std::size_t j = i + 1;
  while (j < s_.size()) {
    const void* q = std::memchr(s_.data() + j, '"', s_.size() - j);
    if (!q) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - s_.data());
    std::size_t backslashes = 0;
    while (at - backslashes > i + 1 && s_[at - backslashes - 1] == '\\') ++backslashes;
    // An even count means the backslashes escape one another and the quote closes the string;
    // after an odd count the quote is escaped and the search goes on.
    if (backslashes % 2 == 0) return at + 1;
    j = at + 1;
  }
  return npos;
}

// The end of the text counts as a delimiter, so a number that runs up to it gives the text's size,
// not npos.
std::size_t Lexer::skim_scalar(std::size_t i) const {
  while (i < s_.size() && !is_ws(s_[i]) && s_[i] != ',' && s_[i] != ']' && s_[i] != '}') ++i;
  return i;
}

std::size_t Lexer::skim_value(std::size_t i) const {
  if (i >= s_.size()) return npos;
  const char c = s_[i];
  if (c == '"') return skim_string(i);
  if (c != '{' && c != '[') return skim_scalar(i);
  // One counter serves braces and brackets alike; whether the kinds match is not checked.
  std::size_t open = 0;
  for (std::size_t j = i; j < s_.size(); ++j) {
    switch (s_[j]) {
      case '"':
        // Jumps over the string so that brackets inside it do not count. The answer is just after
        // the quote, and the step back below makes up for the loop's ++j.
        j = skim_string(j);
        if (j == npos) return npos;
        --j;
        break;
      case '{':
      case '[':
        ++open;
        break;
      case '}':
      case ']':
        if (--open == 0) return j + 1;
        break;
      default:
        break;
    }
  }
  return npos;
}

}  // namespace tavro::json
