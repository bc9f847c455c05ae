// Dynamic JSON values (keys in byte order, last duplicate wins, exact 64-bit integers,
// doubles with a fraction), the same text written straight from the body (dynamic_text), and
// the record writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/strict_json.h"

namespace tavro {
namespace {

// The value's text through parse_dynamic; dynamic_text must give the same bytes or failure.
std::string roundtrip(std::string_view body) {
  // Both outcomes are folded into one string, a failure as "error: " plus its text, so the two
  // paths can be compared and callers can test the prefix.
  auto v = strict::parse_dynamic(body);
  std::string via_value = v ? json_text(*v) : "error: " + v.error();
  auto direct = strict::dynamic_text(body);
  EXPECT_EQ(direct ? direct->text : "error: " + direct.error(), via_value) << body.substr(0, 60);
  return via_value;
}

TEST(DynamicJson, NormalisesAsWritten) {
  // Byte order puts B (0x42) before _ (0x5F), a (0x61) and é (0xC3 first). 18446744073709551615 is
  // the largest unsigned 64-bit integer; one more turns into a double and is written
  // 1.8446744073709552e+19.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"z":{"b":[{"d":1,"c":2}],"a":null}})", R"({"z":{"a":null,"b":[{"c":2,"d":1}]}})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"B":1,"a":2,"_":3,"é":4})", R"({"B":1,"_":3,"a":2,"é":4})"},
      {"[1e2, 2.5, -0.0, 1E-7]", "[100.0,2.5,-0.0,1e-07]"},
      {"[18446744073709551615,-9223372036854775808,9223372036854775807]",
       "[18446744073709551615,-9223372036854775808,9223372036854775807]"},
      {"[18446744073709551616]", "[1.8446744073709552e+19]"},
      {R"("a\u0000b\u2028")", "\"a\\u0000b\u2028\""},
      // Escapes in keys and texts: decoded for ordering and repeats, written as nlohmann does.
      {R"({"b":1,"\u0061":2,"a":3,"\u0062":4})", R"({"a":3,"b":4})"},
      {R"({"\u00e9":1,"\ud83d\ude00":2,"\u007f":3,"\/":4})", "{\"/\":4,\"\x7f\":3,\"é\":1,\"\U0001F600\":2}"},
      {R"(["\/\"\\\b\f\n\r\t\u001f","\\","a\\\"","\u00e9"])", R"(["/\"\\\b\f\n\r\t\u001f","\\","a\\\"","é"])"},
      {" { \"x\" : [ ] , \"w\" : { } , \"v\" : [ 1 , { \"b\" : 2 , \"a\" : 1 } ] } ",
       R"({"v":[1,{"a":1,"b":2}],"w":{},"x":[]})"},
      {"[-0, 0, -1, 1.0, 0.5e1, 1E+2, -9223372036854775809, 1234567890123456789, 12345678901234567890]",
       "[0,0,-1,1.0,5.0,100.0,-9.223372036854776e+18,1234567890123456789,12345678901234567890]"},
      {"true", "true"},
      {"\"x\"", "\"x\""},
      {"{}", "{}"},
      {R"({"":1,"a":{"":[]}})", R"({"":1,"a":{"":[]}})"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(roundtrip(in), want) << in;
}

// Written straight from the body, the deepest nesting allowed and a page of records come out
// the same.
TEST(DynamicJson, TextFromTheBodyMatchesTheValueAtTheLimits) {
  std::string deep;
  // Even steps open an object and odd ones a list, 125 levels in all. The list and object added
  // next make 127, the deepest accepted, so wrapping the whole in one more list gives 128 and must
  // fail.
  for (int i = 0; i < 125; ++i) deep += i % 2 ? "[" : "{\"k\":";
  deep += "[\"\\u0041\",{\"b\":1,\"a\":2}]";
  // Counts down so that each level's parity picks the bracket matching the one it opened.
  for (int i = 124; i >= 0; --i) deep += i % 2 ? "]" : "}";
  EXPECT_FALSE(roundtrip(deep).starts_with("error: "));
  EXPECT_TRUE(roundtrip("[" + deep + "]").starts_with("error: recursion limit exceeded"));
  // Many records with their keys out of order, a repeated key among them.
  std::string page = R"({"next":null,"data":[)";
  // Each record has id twice, first as the escaped t1 and then as t2, so only t2 may be left, and
  // a and id must be moved ahead of z.
  for (int i = 0; i < 500; ++i)
    page += (i ? "," : "") + std::string(R"({"z":)") + std::to_string(i) +
            R"(,"id":"t\u0031","a":[1.5,{"y":1,"x":"\n"}],"id":"t2"})";
  page += "]}";
  EXPECT_FALSE(roundtrip(page).starts_with("error: "));
}

TEST(DynamicJson, OddBytesNeverThrowOrAbort) {
  // The 200000 open brackets must end in a nesting fault instead of using up the stack. 1e999
  // follows the number grammar but is beyond a double, which is a failure here and not infinity.
  const std::string bad[] = {"",     "\xEF\xBB\xBF{}", "{\"a\":\"\xFF\"}",       "{} {}",
                             "[1,]", "\x80",           std::string(200000, '['), "{\"a\":1e999}"};
  for (const auto& b : bad) EXPECT_TRUE(roundtrip(b).starts_with("error: ")) << b.substr(0, 20);
}

TEST(DynamicJson, WritingReplacesInvalidUtf8) {
  // nlohmann stores the byte unchecked, and its dump throws on such text by default; json_text
  // must write U+FFFD in its place.
  nlohmann::json j = {{"k", std::string("a\xFF")}};
  EXPECT_EQ(json_text(j), "{\"k\":\"a\xEF\xBF\xBD\"}");
}

struct View {
  std::optional<std::string> name;
  std::string host;
  std::uint16_t port;
  bool pinned;
  nlohmann::json meta;
};
// The result is an ordered_json because the default nlohmann::json sorts its keys, which would
// lose the order of the add calls.
nlohmann::ordered_json to_json(const View& v) {
  return RecordWriter()
      .add("name", v.name)
      .add("host", v.host)
      .add("port", v.port)
      .add("pinned", v.pinned)
      .add("meta", v.meta)
      .take();
}

TEST(RecordWriter, KeepsDeclaredOrderAndWritesNulls) {
  // The braces make meta an object, since each inner pair starts with a string. Its keys come out
  // sorted, a before b, while the record's own stay in the order of the add calls.
  View v{std::nullopt, "192.168.1.20", 3000, true, {{"b", 1}, {"a", 2.0}}};
  EXPECT_EQ(json_text(json_value(v)),
            R"({"name":null,"host":"192.168.1.20","port":3000,"pinned":true,"meta":{"a":2.0,"b":1}})");
  std::vector<View> list{v, v};
  list[1].name = "Office";
  auto a = json_value(list);
  EXPECT_EQ(a[1]["name"], "Office");
  EXPECT_EQ(json_text(json_value(std::optional<View>())), "null");
}

// A record holding lists, written field by field.
struct Page {
  std::vector<View> data;
  std::optional<std::string> next_cursor;
  std::optional<std::vector<View>> more;
  std::vector<std::vector<std::int64_t>> grid;
  JsonText raw;
  std::string text;
  double ratio = 0;
  std::uint64_t big = 0;
};
// The order of the add calls is the order of the keys in the text. raw is JSON already and goes in
// without quotes, unlike text, which is escaped.
void write_record(RecordWriter& w, const Page& v) {
  w.add("data", v.data)
      .add("next_cursor", v.next_cursor)
      .add("more", v.more)
      .add("grid", v.grid)
      .add("raw", v.raw)
      .add("text", v.text)
      .add("ratio", v.ratio)
      .add("big", v.big);
}
struct Empty {};
// Adds no field, yet the record must still be written as {} and not as nothing, alone or in a
// list.
void write_record(RecordWriter&, const Empty&) {}

// The text written directly must be the text of the value's tree, byte for byte.
template <class T>
std::string direct_text(const T& v) {
  // The comparison runs on each call, so a call whose result is dropped still checks that both
  // writers agree.
  std::string text = json_text_of(v);
  EXPECT_EQ(text, json_text(json_value(v)));
  return text;
}

TEST(JsonTextOf, WritesWhatTheTreeWrites) {
  // \xc3 opens a two-byte character that the ! does not continue, so \xff and \xc3 each become one
  // U+FFFD and the ! stays.
  const View box{"Office \xff\xc3!", "h", 1, false, {{"z", {{"y", 1}, {"b", nullptr}}}, {"a", "\x80"}}};
  const View bare{std::nullopt, "", 0, true, nullptr};
  Page page{{box, bare},
            std::nullopt,
            std::vector<View>{},
            {{}, {1, -2}, {INT64_MIN}},
            {R"({"b":1,"a":[2.5]})"},
            "line\n\"quoted\"\t\x01 caf\xc3\xa9 \xed\xa0\x80",
            0.1,
            UINT64_MAX};
  EXPECT_EQ(direct_text(box),
            "{\"name\":\"Office \ufffd\ufffd!\",\"host\":\"h\",\"port\":1,\"pinned\":false,"
            "\"meta\":{\"a\":\"\ufffd\",\"z\":{\"b\":null,\"y\":1}}}");
  EXPECT_TRUE(direct_text(page).starts_with("{\"data\":[{\"name\":\"Office \ufffd\ufffd!\","));
  page.next_cursor = "c-2";
  // Turns more from an empty list into no list, which is written null and not [].
  page.more.reset();
  page.ratio = -0.0;
  direct_text(page);
  page.ratio = 1e300;
  page.data.clear();
  EXPECT_TRUE(direct_text(page).starts_with(R"({"data":[],"next_cursor":"c-2","more":null,)"));
  EXPECT_EQ(direct_text(std::vector<Page>{page, Page{}}).front(), '[');
  EXPECT_EQ(direct_text(Empty{}), "{}");
  EXPECT_EQ(direct_text(std::vector<Empty>(2)), "[{},{}]");
  EXPECT_EQ(direct_text(std::optional<Page>()), "null");
  EXPECT_EQ(direct_text(std::vector<std::optional<double>>{2.0, std::nullopt}), "[2.0,null]");
  EXPECT_EQ(direct_text(nlohmann::json{{"b", {3, {{"d", 1}, {"c", 2}}}}, {"a", true}}),
            R"({"a":true,"b":[3,{"c":2,"d":1}]})");
  // JSON text is written as it is, inside a list as alone.
  EXPECT_EQ(direct_text(std::vector<JsonText>{{"[1,{\"b\":2}]"}, {"null"}}), R"([[1,{"b":2}],null])");
}

}  // namespace
}  // namespace tavro
