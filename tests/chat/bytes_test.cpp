// Bytes as JSON number lists: the hand-written codec and the lifting of large arrays out of a
// page message before it is parsed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/bytes_json.h"
#include "ipc/args.h"
#include "ipc/byte_args.h"

namespace tavro {
namespace {

using nlohmann::json;

TEST(BytesJson, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string text = bytes_json(all);
  EXPECT_EQ(json::parse(text), json::parse(json(std::vector<std::uint8_t>(all.begin(), all.end())).dump()));
  EXPECT_EQ(parse_bytes_json(text).value(), all);
  EXPECT_EQ(bytes_json(""), "[]");
  EXPECT_EQ(parse_bytes_json(" [ 1 , 2 ]\n").value(), std::string("\x01\x02"));
  EXPECT_EQ(parse_bytes_json("[]").value(), "");
  for (const char* bad :
       {"[256]", "[-1]", "[1.0]", "[1e2]", "[01]", "[1,]", "[1", "[1] x", "{}", "", "[\"a\"]", "[1 2]"})
    EXPECT_FALSE(parse_bytes_json(bad)) << bad;
}

std::string message_with(const std::string& bytes_text, const std::string& rest = R"(,"id":"a")") {
  return R"({"cmd":"chat_uploads_create","args":{"filename":"f","bytes":)" + bytes_text + rest + "}}";
}

TEST(ByteArgs, LargeArraysAreLiftedAndReadAsIfInPlace) {
  std::string big(5000, '\x07');
  big[0] = '\xff';
  auto lifted = ipc::lift_byte_arrays(message_with(bytes_json(big)));
  ASSERT_TRUE(lifted);
  EXPECT_EQ(lifted->message, message_with("null"));
  json msg = json::parse(lifted->message);
  ipc::ArgReader reader("chat_uploads_create", msg["args"], nullptr, &lifted->bytes);
  EXPECT_EQ(reader.text("filename"), "f");
  // Other readers see the array itself.
  json as_value = reader.value("bytes");
  ASSERT_TRUE(as_value.is_array());
  EXPECT_EQ(as_value.size(), 5000u);
  EXPECT_EQ(as_value[0], 255);
  EXPECT_EQ(reader.bytes("bytes").size(), 5000u);
  try {
    (void)reader.text("bytes");
    ADD_FAILURE() << "a list is not a text";
  } catch (const ipc::ArgRefusal& r) {
    EXPECT_EQ(r.text,
              "invalid args `bytes` for command `chat_uploads_create`: invalid type: sequence, expected a string");
  }
  EXPECT_EQ(reader.byte_string("bytes"), big);
}

TEST(ByteArgs, SmallOrOddArraysStayInTheMessage) {
  EXPECT_FALSE(ipc::lift_byte_arrays(message_with("[1,2,3]")));
  // A value over 255 is left for the argument reader to refuse with its own words.
  std::string text = "[256";
  while (text.size() < 5000) text += ",1";
  text += "]";
  EXPECT_FALSE(ipc::lift_byte_arrays(message_with(text)));
  // Arrays outside the arguments, or of other values, stay.
  std::string nums = "[1";
  while (nums.size() < 5000) nums += ",1";
  nums += "]";
  EXPECT_FALSE(ipc::lift_byte_arrays(R"({"cmd":"x","other":)" + nums + R"(,"args":{}})"));
  EXPECT_FALSE(ipc::lift_byte_arrays(message_with(R"({"a":)" + nums + "}")));
  // Strings with brackets and quotes before the array do not confuse the scanner.
  auto lifted = ipc::lift_byte_arrays(R"({"cmd":"x\"]}","args":{"s":"[1,2]\"","bytes":)" + nums + "}}");
  ASSERT_TRUE(lifted);
  EXPECT_EQ(lifted->message, R"({"cmd":"x\"]}","args":{"s":"[1,2]\"","bytes":null}})");
  // A later small value of the same key wins, as in the parser (the earlier list stays out).
  lifted = ipc::lift_byte_arrays(message_with(nums, R"(,"bytes":[1])"));
  ASSERT_TRUE(lifted);
  EXPECT_TRUE(lifted->bytes.empty());
  EXPECT_EQ(json::parse(lifted->message)["args"]["bytes"], json::parse("[1]"));
}

// Repeated keys resolve as the parser resolves them, the last one winning: the bytes the
// command reads are those of the arguments the parser keeps.
TEST(ByteArgs, RepeatedArgumentsGiveTheLastOnesBytes) {
  const std::string a(5000, 'a'), b(4500, 'b');
  const std::string la = bytes_json(a), lb = bytes_json(b);
  struct Case {
    std::string message;
    const char* bytes;  // what the command reads: "a", "b", "[1]" or "absent"
  };
  const Case cases[] = {
      {R"({"cmd":"x","args":{"n":"1","bytes":)" + la + R"(},"args":{"n":"2","bytes":)" + lb + "}}", "b"},
      {R"({"cmd":"x","args":{"bytes":)" + la + R"(},"args":{"bytes":[1]}})", "[1]"},
      {R"({"cmd":"x","args":{"bytes":)" + la + R"(},"args":{"n":"2"}})", "absent"},
      {R"({"cmd":"x","args":{"bytes":)" + la + R"(},"args":null})", "absent"},
      {R"({"args":{"bytes":[1]},"cmd":"x","args":{"bytes":)" + lb + "}}", "b"},
      {R"({"args":{"bytes":)" + la + R"(},"cmd":"x","args":{"other":)" + lb + "}}", "absent"},
      {R"({"cmd":"x","args":{"bytes":)" + la + R"(,"bytes":)" + lb + "}}", "b"},
      {R"({"cmd":"x","args":{"bytes":)" + la + "},\"a\\u0072gs\":{\"bytes\":" + lb + "}}", "b"},
  };
  for (const Case& c : cases) {
    auto lifted = ipc::lift_byte_arrays(c.message);
    ASSERT_TRUE(lifted) << c.message.substr(0, 60);
    json msg = json::parse(lifted->message);
    const json args = msg["args"].is_null() ? json::object() : msg["args"];
    ipc::ArgReader reader("x", args, nullptr, &lifted->bytes);
    std::string got;
    try {
      got = reader.byte_string("bytes");
      if (got == a)
        got = "a";
      else if (got == b)
        got = "b";
      else
        got = json(std::vector<std::uint8_t>(got.begin(), got.end())).dump();
    } catch (const ipc::ArgRefusal&) {
      got = "absent";
    }
    EXPECT_EQ(got, c.bytes) << c.message.substr(0, 60);
  }
}

}  // namespace
}  // namespace tavro
