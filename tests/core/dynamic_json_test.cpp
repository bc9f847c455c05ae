// Dynamic JSON values (keys in byte order, last duplicate wins, exact 64-bit integers,
// doubles with a fraction) and the record writer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json_write.h"
#include "core/strict_json.h"

namespace tavro {
namespace {

std::string roundtrip(std::string_view body) {
  auto v = strict::parse_dynamic(body);
  return v ? json_text(*v) : "error: " + v.error();
}

TEST(DynamicJson, NormalisesAsWritten) {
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
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(roundtrip(in), want) << in;
}

TEST(DynamicJson, OddBytesNeverThrowOrAbort) {
  const std::string bad[] = {"",     "\xEF\xBB\xBF{}", "{\"a\":\"\xFF\"}",       "{} {}",
                             "[1,]", "\x80",           std::string(200000, '['), "{\"a\":1e999}"};
  for (const auto& b : bad) EXPECT_TRUE(roundtrip(b).starts_with("error: ")) << b.substr(0, 20);
}

TEST(DynamicJson, WritingReplacesInvalidUtf8) {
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
  View v{std::nullopt, "192.168.1.20", 3000, true, {{"b", 1}, {"a", 2.0}}};
  EXPECT_EQ(json_text(json_value(v)),
            R"({"name":null,"host":"192.168.1.20","port":3000,"pinned":true,"meta":{"a":2.0,"b":1}})");
  std::vector<View> list{v, v};
  list[1].name = "Office";
  auto a = json_value(list);
  EXPECT_EQ(a[1]["name"], "Office");
  EXPECT_EQ(json_text(json_value(std::optional<View>())), "null");
}

}  // namespace
}  // namespace tavro
