/*
 * Checks the text helpers byte by byte, mostly from tables that pair an input with its exact
 * result. Non-ASCII text is written as byte escapes, so malformed UTF-8 can stand beside valid
 * text. The tests share no state, and a failed EXPECT lets the remaining rows run.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <cctype>

namespace tavro {
namespace {

TEST(Text, TrimsTheWhiteSpaceProperty) {
  // A literal is split after an escape when the next letter is a hex digit: in "\xA0box" the b
  // would join the escape.
  const std::pair<std::string, std::string> cases[] = {
      {"  host \t\r\n", "host"},
      {"\xC2\xA0"
       "box.local"
       "\xE3\x80\x80",
       "box.local"},                                               // U+00A0, U+3000
      {"\xE2\x80\x83\xE2\x80\xA8x y\xE2\x80\xAF\xC2\x85", "x y"},  // U+2003, U+2028, U+202F, U+0085
      {"\xE1\x9A\x80"
       "a"
       "\xE2\x81\x9F",
       "a"},  // U+1680, U+205F
      {"\xE2\x80\x8B"
       "a"
       "\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a"
       "\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xFF a \xFF", "\xFF a \xFF"},
      {" \xC2", "\xC2"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_white_space(in), want) << in;
}

TEST(Text, CutsWithoutSplittingACharacter) {
  struct Case {
    std::string in;
    size_t max;
    std::string want;
  };
  // The cut moves back to the start of a character it would split, so the four-byte character with
  // a limit of 3 leaves nothing.
  const Case cases[] = {
      {"abc", 5, "abc"},
      {"abc", 2, "ab"},
      {"a\xC3\xA9", 2, "a"},  // inside "é"
      {"a\xC3\xA9", 3, "a\xC3\xA9"},
      {"\xF0\x9F\x98\x80x", 3, ""},  // inside a four-byte character
      {"\xF0\x9F\x98\x80x", 4, "\xF0\x9F\x98\x80"},
      {"\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},  // stray continuation bytes: cut where asked
  };
  for (const auto& c : cases) EXPECT_EQ(cut_utf8(c.in, c.max), c.want) << c.in << " " << c.max;
}

TEST(Text, FoldsAsciiCaseOnly) {
  EXPECT_TRUE(eq_ignore_ascii_case("Box.LOCAL", "box.local"));
  // The last bytes, 0x89 and 0xA9, differ only by 0x20, as ASCII cases do, so folding that bit
  // without a letter check would match them.
  EXPECT_FALSE(eq_ignore_ascii_case("\xC3\x89", "\xC3\xA9"));  // É and é stay different
  EXPECT_FALSE(eq_ignore_ascii_case("box", "box."));
  EXPECT_EQ(ascii_lower("Content-TYPE \xC3\x89"), "content-type \xC3\x89");
}

TEST(Text, EncodesOnePathSegment) {
  // A segment of just one or two dots has a special meaning in a path, so its dots are escaped. In
  // "../me/api-keys" the escaped slashes already keep everything in one segment.
  const std::pair<std::string, std::string> cases[] = {
      {"abc-._~XYZ019", "abc-._~XYZ019"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "..."},
      {"../me/api-keys", "..%2Fme%2Fapi-keys"},
      {"x?y#f", "x%3Fy%23f"},
      {"a b", "a%20b"},
      {"\xC3\xA9", "%C3%A9"},
      {"%", "%25"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(encode_path_segment(in), want) << in;
}

// Every byte written as hex reads back through hex_digit, in either case; the characters
// next to the digits in ASCII are not digits.
TEST(Text, HexWrittenReadsBack) {
  for (int b = 0; b < 256; ++b) {
    const unsigned char byte = static_cast<unsigned char>(b);
    std::string lower, percent;
    append_hex(lower, {&byte, 1});
    append_percent_escape(percent, byte);
    ASSERT_EQ(lower.size(), 2u);
    std::string upper = lower;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(percent, "%" + upper);
    // For b = 175, "af" gives 10 * 16 + 15 = 175.
    EXPECT_EQ(hex_digit(lower[0]) * 16 + hex_digit(lower[1]), b) << lower;
    EXPECT_EQ(hex_digit(percent[1]) * 16 + hex_digit(percent[2]), b) << percent;
  }
  // '\x80' is negative where char is signed, so a lookup must not index with it directly.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\x80'}) EXPECT_EQ(hex_digit(c), -1) << int(c);
}

TEST(Text, LossyUtf8ReplacesEachMaximalBadPrefix) {
  // E2 82 could begin a character, so both bytes share one replacement. A0 cannot follow ED, so
  // ED, A0 and 80 are replaced separately.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"h\xC3\xA9", "h\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate: each byte
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(lossy_utf8(in), want);
    EXPECT_TRUE(is_valid_utf8(lossy_utf8(in)));
  }
  // These bytes would encode U+110000, one past the last code point.
  EXPECT_FALSE(is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(Text, ValidatesUtf8AtEveryOffsetOfALongText) {
  // ASCII is checked eight bytes at a time: each sequence is placed at every offset around
  // and across those words.
  const std::pair<std::string, bool> inserts[] = {
      {"\xC3\xA9", true},  {"\xE2\x82\xAC", true},  {"\xF0\x9F\x98\x80", true},
      {"\xFF", false},     {"\x80", false},         {"\xC3", false},
      {"\xE2\x82", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xC0\xAF", false},
  };
  const std::string ascii(24, 'a');
  for (const auto& [seq, valid] : inserts) {
    // Offset 7 puts a two-byte sequence across the first word boundary; offset 24 appends it, so a
    // truncated one meets the end of the text.
    for (size_t at = 0; at <= ascii.size(); ++at) {
      std::string s = ascii;
      s.insert(at, seq);
      EXPECT_EQ(is_valid_utf8(s), valid) << "offset " << at << " of " << testing::PrintToString(seq);
    }
  }
  EXPECT_TRUE(is_valid_utf8(ascii));
  EXPECT_TRUE(is_valid_utf8(""));
}

}  // namespace
}  // namespace tavro
