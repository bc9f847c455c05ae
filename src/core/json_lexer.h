#pragma once
// The one JSON lexer under the strict reader, the dynamic text writer and the page message's
// byte lifter. The chat event writer's one-pass path scans its tokens itself and takes from
// here only the plain-byte skip, the escaper and, for a text with other escapes than the
// short ones, this lexer's string reader (anything else goes through the strict reader); the
// byte-list codec takes only the whitespace rule. It reads one token at an offset of the text
// and says where it ends; a fault comes with the strict reader's text and the offset its
// position counts to.
//
//   json::Lexer lex(R"({"a": "x\u00e9", "n": -12})");
//   std::string text;
//   auto s = lex.string(6, &text);   // the token "x\u00e9": end 15, escaped, text "xé"
//   auto n = lex.number(22);         // NumberToken::Kind::Int, -12, end 25
//   lex.number(26).error()           // {"EOF while parsing a value", 26}
//
// The rules are JSON's (RFC 8259) as strict as they come: texts are valid UTF-8 with no raw
// control character, every \u escape of a surrogate pairs up, numbers follow the grammar.
// Integers that do not fit 64 bits are floating point (as the dynamic value keeps them);
// a number too large for a double is refused.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro::json {

// Arrays and objects may nest this deep, the outermost counting as the first level.
inline constexpr std::size_t kMaxDepth = 127;

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A fault: the strict reader's text ("EOF while parsing a string", "invalid number", ...) and
// the offset up to which its position counts (the column is the bytes read on its line).
struct Fault {
  const char* text = "";
  std::size_t at = 0;
};

struct StringToken {
  std::size_t end = 0;   // just after the closing quote
  bool escaped = false;  // the token holds a backslash
  bool high = false;     // the token holds a byte from 0x80
};

struct NumberToken {
  enum class Kind : std::uint8_t { Int, UInt, Float };  // Int only for negatives
  Kind kind = Kind::UInt;
  std::size_t end = 0;
  union {
    std::int64_t i;
    std::uint64_t u = 0;
    double f;
  };
};

// The first byte from `p` that is a quote, a backslash, a control character or from 0x80
// (or `end`), many bytes at a time. Bytes from `begin` on may be read.
const char* skip_plain(const char* begin, const char* p, const char* end);

// One character \uXXXX stands for, written as UTF-8.
void append_utf8(std::string& out, char32_t cp);
// A string's text (valid UTF-8) as the dynamic value's writer escapes it inside the quotes:
// \" \\ \b \f \n \r \t, other control characters as \u00xx, every other byte as it is.
void append_escaped(std::string& out, std::string_view text);

class Lexer {
 public:
  explicit Lexer(std::string_view text, std::size_t at = 0) : s_(text), pos_(at) {}

  std::string_view text() const { return s_; }
  std::size_t size() const { return s_.size(); }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t at) { pos_ = at; }
  bool at_end() const { return pos_ >= s_.size(); }
  // The byte at the position; '\0' at the end.
  char peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  // Skips whitespace; answers the new position.
  std::size_t skip_ws() {
    while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
    return pos_;
  }
  // Skips whitespace, then takes `c` if it is there.
  bool eat(char c) {
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // The string token whose opening quote is at `i`, checked in full. With `decoded` given, a
  // token with escapes has its text decoded into it (left alone otherwise).
  Result<StringToken, Fault> string(std::size_t i, std::string* decoded = nullptr) const;
  // The number token at `i` (a '-' or a digit), its value read. A leading zero followed by a
  // digit ("01") is an invalid number, not a zero and a stray digit.
  Result<NumberToken, Fault> number(std::size_t i) const;
  // The literal true, false or null at `i`: its end.
  Result<std::size_t, Fault> literal(std::size_t i) const;

  // Skimming, for text proved already or checked later: the end of the string token at `i`
  // (backslashes followed), of the number or literal at `i` (up to a delimiter), of any value
  // at `i` (strings and nesting followed); npos when the text ends first.
  static constexpr std::size_t npos = std::string_view::npos;
  std::size_t skim_string(std::size_t i) const;
  std::size_t skim_scalar(std::size_t i) const;
  std::size_t skim_value(std::size_t i) const;

 private:
  std::string_view s_;
  std::size_t pos_;
};

}  // namespace tavro::json
