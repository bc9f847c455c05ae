// The lexer's tokens at their edges: odd bytes, lone surrogates, cut-off input, numbers
// beyond 64 bits and beyond a double. Each fault carries the strict reader's text and the
// offset its position counts to (deep nesting is the parser's: see strict_json_test).
#include "core/json_lexer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tavro::json {
namespace {

using namespace std::string_literals;

// What a token gives: "end N" with its text or value, or "FAULT at N".
std::string string_outcome(const std::string& body) {
  std::string text;
  auto s = Lexer(body).string(0, &text);
  if (!s) return std::string(s.error().text) + " at " + std::to_string(s.error().at);
  return "end " + std::to_string(s->end) + (s->escaped ? " text " + text : "");
}

std::string number_outcome(const std::string& body) {
  auto n = Lexer(body).number(0);
  if (!n) return std::string(n.error().text) + " at " + std::to_string(n.error().at);
  std::string end = "end " + std::to_string(n->end) + " ";
  switch (n->kind) {
    case NumberToken::Kind::Int:
      return end + "int " + std::to_string(n->i);
    case NumberToken::Kind::UInt:
      return end + "uint " + std::to_string(n->u);
    case NumberToken::Kind::Float:
      return end + "float " + nlohmann::json(n->f).dump();
  }
  return "?";
}

TEST(JsonLexer, Strings) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("plain" x)", "end 7"},
      {R"("a\nb\"\\\/")", "end 12 text a\nb\"\\/"},
      {R"("\u00e9\u20AC")", "end 14 text é€"},
      {R"("\ud83d\ude00!")", "end 15 text 😀!"},
      {R"("\u0000")", "end 8 text "s + '\0'},
      {"\"é€😀\"", "end 11"},
      // Lone and broken surrogates.
      {R"("\udc00")", "lone leading surrogate in hex escape at 7"},
      {R"("\ud800")", "EOF while parsing a string at 8"},
      {R"("\ud800x")", "unexpected end of hex escape at 7"},
      {R"("\ud800\u0041")", "lone leading surrogate in hex escape at 13"},
      {R"("\ud800)", "EOF while parsing a string at 7"},
      {R"("\ud800\)", "EOF while parsing a string at 8"},
      // Bad and cut-off escapes.
      {R"("\x")", "invalid escape at 3"},
      {R"("\u12G4")", "invalid escape at 6"},
      {R"("\u12)", "EOF while parsing a string at 5"},
      {R"("\)", "EOF while parsing a string at 2"},
      {R"("abc)", "EOF while parsing a string at 4"},
      {"\"", "EOF while parsing a string at 1"},
      // Odd bytes.
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at 3"},
      {"\"a\0\""s, "control character (\\u0000-\\u001F) found while parsing a string at 3"},
      {"\"a\x7f\"", "end 4"},
      {"\"\xff\"", "invalid unicode code point at 2"},
      {"\"\xc0\xaf\"", "invalid unicode code point at 2"},          // overlong
      {"\"\xed\xa0\x80\"", "invalid unicode code point at 2"},      // a surrogate as UTF-8
      {"\"\xf4\x90\x80\x80\"", "invalid unicode code point at 2"},  // above U+10FFFF
      {"\"ab\xe2\x82\"", "invalid unicode code point at 4"},        // cut short
      {"\"\xc3\xa9\xa9\"", "invalid unicode code point at 4"},      // a stray continuation byte
      {"\"\xe2\x82", "invalid unicode code point at 2"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(string_outcome(body), want) << body;
  // A long text crosses the many-bytes-at-a-time scan with its stops at every place.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string body = "\"" + std::string(40, 'a') + "\"";
    body[1 + at] = '\x01';
    EXPECT_EQ(string_outcome(body),
              "control character (\\u0000-\\u001F) found while parsing a string at " + std::to_string(at + 2));
  }
}

TEST(JsonLexer, Numbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0", "end 1 uint 0"},
      {"-0", "end 2 int 0"},
      {"42,", "end 2 uint 42"},
      {"18446744073709551615", "end 20 uint 18446744073709551615"},
      {"-9223372036854775808", "end 20 int -9223372036854775808"},
      // Beyond 64 bits: floating point, as the dynamic value keeps them.
      {"18446744073709551616", "end 20 float 1.8446744073709552e+19"},
      {"-9223372036854775809", "end 20 float -9.223372036854776e+18"},
      {"1.5e3]", "end 5 float 1500.0"},
      {"1e-400", "end 6 float 0.0"},
      // Beyond a double.
      {"1e400", "number out of range at 5"},
      {"-" + std::string(400, '9'), "number out of range at 401"},
      // The grammar.
      {"01", "invalid number at 2"},
      {"-01", "invalid number at 3"},
      {"-", "EOF while parsing a value at 1"},
      {"-x", "invalid number at 2"},
      {"1.", "EOF while parsing a value at 2"},
      {"1.e5", "invalid number at 3"},
      {"1e", "EOF while parsing a value at 2"},
      {"1e+", "EOF while parsing a value at 3"},
      {"1e+x", "invalid number at 4"},
      {"+1", "invalid number at 1"},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(number_outcome(body), want) << body;
}

TEST(JsonLexer, TheHeadersExample) {
  Lexer lex(R"({"a": "x\u00e9", "n": -12})");
  std::string text;
  auto s = lex.string(6, &text);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->end, 15u);
  EXPECT_TRUE(s->escaped);
  EXPECT_EQ(text, "xé");
  auto n = lex.number(22);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->kind, NumberToken::Kind::Int);
  EXPECT_EQ(n->i, -12);
  EXPECT_EQ(n->end, 25u);
  EXPECT_EQ(lex.number(26).error().at, 26u);
}

TEST(JsonLexer, LiteralsAndSkimming) {
  Lexer lex(R"(true fals nul)");
  EXPECT_EQ(lex.literal(0).value(), 4u);
  EXPECT_EQ(lex.literal(5).error().text, std::string("expected ident"));
  EXPECT_EQ(lex.literal(5).error().at, 10u);
  EXPECT_EQ(lex.literal(10).error().text, std::string("EOF while parsing a value"));

  // Skimming follows strings and nesting, and says when the text ends first.
  const std::string body = R"([{"a":"]\"}"},"\\"] 12 "x)";
  Lexer skim(body);
  EXPECT_EQ(skim.skim_value(0), 19u);
  EXPECT_EQ(skim.skim_value(20), 22u);
  EXPECT_EQ(skim.skim_value(23), Lexer::npos);
  EXPECT_EQ(Lexer("[[1]").skim_value(0), Lexer::npos);
  EXPECT_EQ(Lexer(R"("a\")").skim_string(0), Lexer::npos);
}

TEST(JsonLexer, WritesTextsBackWithTheWritersEscapes) {
  std::string out;
  append_escaped(out, "a\"b\\c\b\f\n\r\t\x01\x1f\x7f é/"s + '\0');
  EXPECT_EQ(out, R"(a\"b\\c\b\f\n\r\t\u0001\u001f)"s + "\x7f é/" + R"(\u0000)");
}

}  // namespace
}  // namespace tavro::json
