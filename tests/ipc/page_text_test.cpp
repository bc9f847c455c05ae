// Lone surrogates in page messages, in both forms a message may hold them.
#include <gtest/gtest.h>

#include <string>

#include "core/strict_json.h"
#include "ipc/page_text.h"

namespace tavro::ipc {
namespace {

TEST(PageText, LoneSurrogatesBecomeReplacementCharactersAndTheRestStays) {
  const std::string ff = "\xef\xbf\xbd";        // U+FFFD
  const std::string grin = "\xf0\x9f\x98\x80";  // U+1F600, a pair
  const std::string hi = "\xed\xa0\xbd";        // D83D in three bytes
  const std::string lo = "\xed\xb8\x80";        // DE00 in three bytes
  struct Case {
    std::string in, out;  // out empty: nothing to replace
  };
  const Case cases[] = {
      {R"({"t":"hi \ud83d"})", R"({"t":"hi \ufffd"})"},
      {R"({"t":"\uDE00x"})", R"({"t":"\ufffdx"})"},
      {R"({"t":"\ud800\ud800"})", R"({"t":"\ufffd\ufffd"})"},
      {R"({"t":"\ude00\ud83d"})", R"({"t":"\ufffd\ufffd"})"},
      {R"({"t":"\ud83d\u0041"})", R"({"t":"\ufffd\u0041"})"},
      {R"({"\ud83d":1})", R"({"\ufffd":1})"},
      {R"({"t":"\ud83d)", R"({"t":"\ufffd)"},
      {"{\"t\":\"" + hi + "\"}", "{\"t\":\"" + ff + "\"}"},
      {"{\"t\":\"" + lo + hi + "x\"}", "{\"t\":\"" + ff + ff + "x\"}"},
      {"{\"t\":\"" + hi + lo + "\"}", "{\"t\":\"" + grin + "\"}"},
      {"{\"t\":\"" + hi + R"(\ude00"})", "{\"t\":\"" + ff + R"(\ufffd"})"},
      // Nothing to replace: pairs, other escapes, an escaped backslash before "ud800", other
      // characters from ED (U+D7FF, U+D000), escapes cut short.
      {R"({"t":"\ud83d\ude00 \u00e9 \n \\ud800 \\\ud83d\ude00"})", ""},
      {"{\"t\":\"" + grin + "\xed\x9f\xbf\xed\x80\x80\"}", ""},
      {R"({"t":"\ud8)", ""},
      {R"({"t":"\)", ""},
      {"\xed", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    auto got = replace_lone_surrogates(c.in);
    if (c.out.empty()) {
      EXPECT_FALSE(got) << c.in << " -> " << *got;
    } else {
      EXPECT_EQ(got.value_or("(nothing replaced)"), c.out) << c.in;
    }
  }
  // What comes out of a sound message is one the strict reader takes, as U+FFFD.
  auto mended = replace_lone_surrogates("[\"a\\ud800" + hi + "\"]");
  ASSERT_TRUE(mended);
  EXPECT_EQ(strict::parse_dynamic(*mended).value(), nlohmann::json::array({"a" + ff + ff}));
}

}  // namespace
}  // namespace tavro::ipc
