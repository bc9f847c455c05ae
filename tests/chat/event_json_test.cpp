// A chat event's text: the one-pass writer against the general path (strict parse into a
// dynamic value, "type" set, written), which must agree on every data text.
#include "chat/event_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavro::chat {
namespace {

// Every data text goes through three calls: write_fast, which may decline, event_text_general,
// which decides what is valid, and write, which must always match the general answer. A false from
// write_fast therefore means "not decided here" and not "invalid". The first test checks a table
// of known answers, the second damages real events byte by byte and needs no expected texts. Each
// test uses one EventWriter for all its inputs, so state left over from one text would show up in
// the next.
constexpr const char* kSomeEvent = "";  // an event whose text is not spelled out here

struct Case {
  const char* name;
  std::string data;
  bool fast;                   // decided by the one-pass writer
  const char* text = nullptr;  // the expected event text for "stream"; nullptr: no event
};

// Both braces count as levels and arrays fill the space between, so nested(4) gives {"a":[[{}]]}:
// two objects and two arrays.
std::string nested(int levels) {
  std::string s = R"({"a":)";
  for (int i = 1; i < levels - 1; ++i) s += "[";
  s += "{}";
  for (int i = 1; i < levels - 1; ++i) s += "]";
  return s + "}";
}

TEST(EventText, OnePassAndGeneralPathAgree) {
  // Rows with fast set to false are of two kinds: valid events left to the general path, and texts
  // that give no event at all. Keys sort by byte value: B is 0x42, _ is 0x5f, b is 0x62 and é
  // starts with 0xc3, so it follows "type". Numbers are fast up to 18 digits; of the longer ones,
  // the 20-digit value still fits 64 unsigned bits and stays exact, while the one with 21 digits
  // becomes a double. For depth, 126 levels pass and 128 are refused.
  const std::vector<Case> cases = {
      {"keys in order", R"({"content":"Hi"})", true, R"({"content":"Hi","type":"stream"})"},
      {"a box's order, put right", R"({"message_id":"m1","content":"Hi"})", true,
       R"({"content":"Hi","message_id":"m1","type":"stream"})"},
      {"the box's own type replaced", R"({"type":"end","message_id":"m1","z":0})", true,
       R"({"message_id":"m1","type":"stream","z":0})"},
      {"empty object", "{}", true, R"({"type":"stream"})"},
      {"a repeated key keeps its last value", R"({"b":1,"a":2,"b":3})", true, R"({"a":2,"b":3,"type":"stream"})"},
      {"nested objects ordered at every level", R"({"z":{"y":1,"x":[{"d":null,"c":true},[]]},"a":false})", true,
       R"({"a":false,"type":"stream","z":{"x":[{"c":true,"d":null},[]],"y":1}})"},
      {"keys in byte order, not by letters", R"({"b":1,"B":2,"é":3,"_":4})", true,
       R"({"B":2,"_":4,"b":1,"type":"stream","é":3})"},
      {"whitespace dropped", " {\t\"a\" :\r\n [ 1 , 2 ] } ", true, R"({"a":[1,2],"type":"stream"})"},
      {"short escapes kept", R"({"content":"a\nb \"q\" back\\slash \t\r\b\f"})", true,
       R"({"content":"a\nb \"q\" back\\slash \t\r\b\f","type":"stream"})"},
      {"other escapes decoded and written again",
       R"({"content":"\/ \u00e9 \u0041 \u001F \u0008 \u0022 \u005C \u0000 \u007f"})", true,
       "{\"content\":\"/ é A \\u001f \\b \\\" \\\\ \\u0000 \x7f\",\"type\":\"stream\"}"},
      {"surrogate pair", R"({"content":"\ud83d\ude00"})", true, R"({"content":"😀","type":"stream"})"},
      {"raw UTF-8", R"({"content":"é€😀","ключ":"значение"})", true,
       R"({"content":"é€😀","type":"stream","ключ":"значение"})"},
      {"integers", R"({"n":-5,"m":0,"big":123456789012345678,"neg":-123456789012345678})", true,
       R"({"big":123456789012345678,"m":0,"n":-5,"neg":-123456789012345678,"type":"stream"})"},
      {"literals", R"({"t":true,"f":false,"n":null})", true, R"({"f":false,"n":null,"t":true,"type":"stream"})"},
      {"fraction", R"({"duration_seconds":2.0,"x":0.1})", false, R"({"duration_seconds":2.0,"type":"stream","x":0.1})"},
      {"exponent", R"({"e":1e2})", false, R"({"e":100.0,"type":"stream"})"},
      {"minus zero", R"({"z":-0})", false, R"({"type":"stream","z":0})"},
      {"more digits than 18", R"({"u":12345678901234567890,"d":123456789012345678901})", false,
       R"({"d":1.2345678901234568e+20,"type":"stream","u":12345678901234567890})"},
      {"escaped key", R"({"a\"b":1,"a":2})", false, R"({"a":2,"a\"b":1,"type":"stream"})"},
      {"126 levels", nested(126), false, kSomeEvent},
      {"40 levels: deeper than the one-pass writer goes", nested(40), false, kSomeEvent},
      {"128 levels refused", nested(128), false, nullptr},
      {"array", "[1]", false, nullptr},
      {"not JSON", "nope", false, nullptr},
      {"trailing comma", R"({"a":1,})", false, nullptr},
      {"leading zero", R"({"a":01})", false, nullptr},
      {"raw control character", "{\"a\":\"x\x01\"}", false, nullptr},
      {"bad escape", R"({"a":"\x"})", false, nullptr},
      {"lone surrogate", R"({"a":"\ud800"})", false, nullptr},
      {"lone low surrogate", R"({"a":"\udc00x"})", false, nullptr},
      {"invalid UTF-8", "{\"a\":\"\xff\"}", false, nullptr},
      {"a surrogate in UTF-8", "{\"a\":\"\xed\xa0\x80\"}", false, nullptr},
      {"overlong UTF-8", "{\"a\":\"\xc0\xaf\"}", false, nullptr},
      {"byte-order mark", "\xef\xbb\xbf{}", false, nullptr},
      {"trailing text", R"({"a":1} x)", false, nullptr},
      {"two objects", R"({}{})", false, nullptr},
      {"unterminated", R"({"a":"x)", false, nullptr},
      {"bare word", R"({"a":tru})", false, nullptr},
  };
  EventWriter w;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> general = event_text_general(c.data, "stream");
    std::string fast;
    EXPECT_EQ(w.write_fast(c.data, "stream", fast), c.fast);
    // The output is compared only after a success, since a declined call promises nothing about
    // what it left there.
    if (c.fast) {
      EXPECT_EQ(std::optional<std::string>(fast), general);
    }
    EXPECT_EQ(w.write(c.data, "stream"), general);
    // Null is tested first, as it stands for "no event". The next test compares pointers and not
    // characters: kSomeEvent is a marker for rows that only need some event to come out.
    if (!c.text) {
      EXPECT_EQ(general, std::nullopt);
    } else if (c.text == kSomeEvent) {
      EXPECT_NE(general, std::nullopt);
    } else {
      EXPECT_EQ(general, std::optional<std::string>(c.text));
    }
  }
}

// Every one-byte change of a few real events: whatever the bytes, both paths give the same
// answer, and the one-pass writer never accepts what the general path refuses.
TEST(EventText, DamagedEventsGetTheSameAnswerFromBothPaths) {
  const std::vector<std::string> seeds = {
      R"({"message_id":"m1","content":"Hé \"x\"\n\u00e9"})",
      R"({"tool_call_id":"c1","tool_name":"web","content_offset":12,"type":"tool_start"})",
      R"({"message_id":"m1","sources":[{"url":"u","title":"t","index":1}],"detail":null,"ok":true})",
  };
  // Structural characters, parts of numbers and escapes, control bytes, the two halves of é, and
  // 0xff, which is never valid in UTF-8. With these 21 bytes and the deletion, each position gives
  // 22 variants.
  const std::string swaps = std::string("\"\\{}[],:0-1e. nt\x01\x7f") + "\xc3\xa9\xff";
  EventWriter w;
  std::size_t fast = 0, total = 0;
  for (const std::string& seed : seeds) {
    std::vector<std::string> variants;
    for (std::size_t i = 0; i < seed.size(); ++i) {
      variants.push_back(seed.substr(0, i) + seed.substr(i + 1));
      for (char c : swaps) {
        std::string v = seed;
        v[i] = c;
        variants.push_back(v);
      }
    }
    for (const std::string& v : variants) {
      std::optional<std::string> general = event_text_general(v, "tool_end");
      std::string out;
      // Accepted variants are counted as well as compared. Were the one-pass writer to decline
      // everything, the comparisons would still pass, and only the count at the end would show it.
      if (w.write_fast(v, "tool_end", out)) {
        ++fast;
        ASSERT_EQ(std::optional<std::string>(out), general) << v;
      }
      // ASSERT stops at the first mismatch and prints the damaged text, where EXPECT could report
      // thousands.
      ASSERT_EQ(w.write(v, "tool_end"), general) << v;
      ++total;
    }
  }
  // Most single-byte changes inside texts keep an event the one-pass writer decides.
  EXPECT_GT(fast, total / 10);
}

}  // namespace
}  // namespace tavro::chat
