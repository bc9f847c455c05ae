// Strict decoding of the thread and message records and their writers.
#include <gtest/gtest.h>

#include "chat/records.h"
#include "core/json_write.h"
#include "fakebox/chat_scripts.h"

namespace tavro::chat {
namespace {

using nlohmann::json;

// The answer text as a command writes it, which must be the text of the record's tree.
template <class T>
std::string answer_text(const Result<T, std::string>& r) {
  // A refused body turns into one fixed word, so the tables check that decoding fails and say
  // nothing about the error text.
  if (!r) return "FAIL";
  // The record is written twice, straight from the struct and through a JSON tree. The comparison
  // sits in this helper so that each row that decodes also checks that the two writers agree; a
  // mismatch is recorded and the direct text is still returned.
  std::string text = json_text_of(r.value());
  EXPECT_EQ(text, json_text(json_value(r.value())));
  return text;
}
std::string thread_text(const std::string& body) { return answer_text(decode_thread_page(body)); }
std::string envelope_text(const std::string& body) { return answer_text(decode_thread_envelope(body)); }
std::string message_text(const std::string& body) { return answer_text(decode_message_page(body)); }

// The rows below edit this text by exact match, so the fixture has to keep fragments such as
// "name":"Trip", and {"b":1,"a":2} byte for byte.
const std::string kThread = fakebox::thread_json("t1");
// The written form differs from the input in two ways: metadata keys come out sorted, "b" then "a"
// becoming "a" then "b", and pinned is written as false although the input leaves it out.
const std::string kThreadOut =
    R"({"id":"t1","user_id":"u1","organization_id":null,"name":"Trip","summary":null,"tags":["a"],"metadata":{"a":2,"b":1},)"
    R"("space_id":null,"summary_updated_at":null,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z","pinned":false})";

// Replaces the first occurrence only, in a copy, so the shared constants stay as they are. If the
// fragment is missing, the expectation records which one, and replace then throws out_of_range on
// npos, so a row whose fragment has gone stale cannot pass unnoticed.
std::string with(std::string thread, const std::string& from, const std::string& to) {
  auto at = thread.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return thread.replace(at, from.size(), to);
}

TEST(ThreadRecords, DecodeStrictlyAndWriteInRecordOrder) {
  struct Case {
    const char* name;
    std::string body;
    std::string out;  // "FAIL" when the answer must not decode
  };
  const std::string page_of = R"({"data":[)";
  // The array rows follow the field order of the record. Eleven elements end at updated_at and
  // leave out the optional twelfth, pinned; ten lack updated_at, and thirteen hold one too many.
  // Metadata is the one place where a repeated key is accepted: "y":1 followed by 2.50 gives 2.5,
  // and 1e2 is written as 100.0. A repeated id or data key makes the whole decode fail.
  const std::vector<Case> cases = {
      {"the record in order, metadata keys sorted", R"({"data":)" + kThread + "}", kThreadOut},
      {"pinned absent gives false", R"({"data":)" + kThread + "}", kThreadOut},
      {"pinned null fails", R"({"data":)" + fakebox::thread_json("t1", R"(,"pinned":null)") + "}", "FAIL"},
      {"pinned true", R"({"data":)" + fakebox::thread_json("t1", R"(,"pinned":true)") + "}",
       with(kThreadOut, R"("pinned":false)", R"("pinned":true)")},
      {"name absent is null", R"({"data":)" + with(kThread, R"("name":"Trip",)", "") + "}",
       with(kThreadOut, R"("name":"Trip")", R"("name":null)")},
      {"metadata null kept", R"({"data":)" + with(kThread, R"({"b":1,"a":2})", "null") + "}",
       with(kThreadOut, R"({"a":2,"b":1})", "null")},
      {"metadata numbers normalised, duplicates keep the last",
       R"({"data":)" + with(kThread, R"({"b":1,"a":2})", R"({"x":1e2,"y":1,"y":2.50})") + "}",
       with(kThreadOut, R"({"a":2,"b":1})", R"({"x":100.0,"y":2.5})")},
      {"metadata absent fails", R"({"data":)" + with(kThread, R"("metadata":{"b":1,"a":2},)", "") + "}", "FAIL"},
      {"tags null fails", R"({"data":)" + with(kThread, R"(["a"])", "null") + "}", "FAIL"},
      {"tags with a number fail", R"({"data":)" + with(kThread, R"(["a"])", "[1]") + "}", "FAIL"},
      {"id as a number fails", R"({"data":)" + with(kThread, R"("t1")", "42") + "}", "FAIL"},
      {"a repeated known key fails", R"({"data":)" + fakebox::thread_json("t1", R"(,"id":"t2")") + "}", "FAIL"},
      {"unknown keys skipped whatever they hold",
       R"({"x":[{"deep":1}],"data":)" + fakebox::thread_json("t1", R"(,"extra":{"a":[1]})") + R"(,"y":null})",
       kThreadOut},
      {"data twice fails", R"({"data":)" + kThread + R"(,"data":)" + kThread + "}", "FAIL"},
      {"data null fails", R"({"data":null})", "FAIL"},
      {"no data fails", "{}", "FAIL"},
      {"the envelope as an array", "[" + kThread + "]", kThreadOut},
      {"an empty envelope array fails", "[]", "FAIL"},
      {"two threads in the envelope array fail", "[" + kThread + "," + kThread + "]", "FAIL"},
      {"the thread as an array of 11",
       R"({"data":["t1","u1",null,"Trip",null,["a"],{"b":1,"a":2},null,null,"2026-01-01T00:00:00Z","2026-01-02T00:00:00Z"]})",
       kThreadOut},
      {"the thread as an array of 10 fails", R"({"data":["t1","u1",null,"Trip",null,["a"],{},null,null,"c"]})", "FAIL"},
      {"the thread as an array of 13 fails",
       R"({"data":["t1","u1",null,"Trip",null,["a"],{},null,null,"c","u",true,1]})", "FAIL"},
      {"trailing white space is fine", R"({"data":)" + kThread + "} \r\n\t", kThreadOut},
      {"a second value after the first fails", R"({"data":)" + kThread + "}{}", "FAIL"},
      {"a byte-order mark fails",
       "\xef\xbb\xbf"
       R"({"data":)" +
           kThread + "}",
       "FAIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(envelope_text(c.body), c.out) << c.name;

  // The envelope and the thread are the first two levels: metadata may add 125 more.
  std::string deep_ok = std::string(125, '[') + std::string(125, ']');
  // Two outer levels plus 125 give 127 nested levels, the deepest accepted. The metadata is an
  // array here, so the field takes other JSON values than objects and writes them back.
  EXPECT_EQ(envelope_text(R"({"data":)" + with(kThread, R"({"b":1,"a":2})", deep_ok) + "}"),
            with(kThreadOut, R"({"a":2,"b":1})", deep_ok));
  // One bracket more reaches level 128, and the whole envelope is refused, not just its metadata.
  std::string deep = std::string(126, '[') + std::string(126, ']');
  EXPECT_EQ(envelope_text(R"({"data":)" + with(kThread, R"({"b":1,"a":2})", deep) + "}"), "FAIL");
}

TEST(ThreadRecords, Pages) {
  // An absent next_cursor is still written, as null, so the output has both keys in either case.
  EXPECT_EQ(thread_text(R"({"data":[]})"), R"({"data":[],"next_cursor":null})");
  EXPECT_EQ(thread_text(R"({"data":[)" + kThread + R"(],"next_cursor":"c2"})"),
            R"({"data":[)" + kThreadOut + R"(],"next_cursor":"c2"})");
  // The page has an array form too, with the list first and the cursor second.
  EXPECT_EQ(thread_text(R"([[],null])"), R"({"data":[],"next_cursor":null})");
  // The cursor may be left out but the list may not: a page without data is refused and not read
  // as empty.
  EXPECT_EQ(thread_text(R"({"next_cursor":null})"), "FAIL");
  // One bad thread fails the page.
  EXPECT_EQ(
      thread_text(R"({"data":[)" + kThread + "," + with(kThread, R"("created_at":"2026-01-01T00:00:00Z",)", "") + "]}"),
      "FAIL");
}

// Holds just the keys a message cannot do without; the defaults row shows what the writer fills in
// for the rest. The index is -1, so negative values are valid there.
const std::string kMessage =
    R"({"id":"m1","thread_id":"t1","index":-1,"role":"user","content":"hi","is_streaming":false,"attachment_ids":[],"created_at":"c"})";
// Of the five keys missing from the input, four come out as null, while tool_activity comes out as
// an empty list.
const std::string kMessageOut =
    R"({"id":"m1","thread_id":"t1","index":-1,"role":"user","content":"hi","reasoning_content":null,"model_id":null,)"
    R"("is_streaming":false,"streaming_status":null,"feedback":null,"attachment_ids":[],"tool_activity":[],"created_at":"c"})";
// A tool call given by call_id and name alone; the other five fields are written as null.
const std::string kToolOut =
    R"({"call_id":"c1","name":"web","duration_seconds":null,"blocked":null,"sources":null,"detail":null,"content_offset":null})";

TEST(MessageRecords, DecodeStrictly) {
  auto page = [](const std::string& message) { return R"({"data":[)" + message + "]}"; };
  auto out = [](const std::string& message) { return R"({"data":[)" + message + R"(],"next_cursor":null})"; };
  // Puts the list just before created_at, which occurs once in kMessage, so the replaced fragment
  // cannot be another field.
  auto tools = [&](const std::string& list) {
    return with(kMessage, R"("created_at")", R"("tool_activity":)" + list + R"(,"created_at")");
  };
  // The matching change on the output side: the default empty list is swapped for the expected
  // one.
  auto tools_out = [&](const std::string& list) {
    return with(kMessageOut, R"("tool_activity":[])", R"("tool_activity":)" + list);
  };
  struct Case {
    const char* name;
    std::string message;
    std::string out;
  };
  // Whole-number fields need an integer token, so 3.0 and 1e2 fail for index although their values
  // are whole. A content_offset of -5 fails, while an index of -1 is the default case. In array
  // form a tool call may stop after its two required texts but may not exceed seven elements. A
  // message needs all 13, because its last element, created_at, is required: with 12 the places no
  // longer line up.
  const std::vector<Case> cases = {
      {"defaults", kMessage, out(kMessageOut)},
      {"tool_activity null fails", tools("null"), "FAIL"},
      {"attachment_ids absent fails", with(kMessage, R"("attachment_ids":[],)", ""), "FAIL"},
      {"index 3.0 fails", with(kMessage, "-1", "3.0"), "FAIL"},
      {"index 1e2 fails", with(kMessage, "-1", "1e2"), "FAIL"},
      {"a tool call with only its two texts", tools(R"([{"call_id":"c1","name":"web"}])"),
       out(tools_out("[" + kToolOut + "]"))},
      {"a tool call in array form of 2", tools(R"([["c1","web"]])"), out(tools_out("[" + kToolOut + "]"))},
      {"a tool call in array form of 8 fails", tools(R"([["c1","web",null,null,null,null,null,1]])"), "FAIL"},
      {"a tool call in array form of 1 fails", tools(R"([["c1"]])"), "FAIL"},
      {"duration 2 is written 2.0, sources [] kept",
       tools(R"([{"call_id":"c1","name":"web","duration_seconds":2,"sources":[],"content_offset":7}])"),
       out(tools_out("[" +
                     with(with(with(kToolOut, R"("duration_seconds":null)", R"("duration_seconds":2.0)"),
                               R"("sources":null)", R"("sources":[])"),
                          R"("content_offset":null)", R"("content_offset":7)") +
                     "]"))},
      {"content_offset -5 fails", tools(R"([{"call_id":"c1","name":"web","content_offset":-5}])"), "FAIL"},
      {"sources, index absent or null",
       tools(R"([{"call_id":"c1","name":"web","sources":[{"url":"u","title":"t"},["u","t",null],["u","t",3]]}])"),
       out(tools_out(
           "[" +
           with(
               kToolOut, R"("sources":null)",
               R"("sources":[{"url":"u","title":"t","index":null},{"url":"u","title":"t","index":null},{"url":"u","title":"t","index":3}])") +
           "]"))},
      {"message in array form of 13", R"(["m1","t1",-1,"user","hi",null,null,false,null,null,[],[],"c"])",
       out(kMessageOut)},
      {"message in array form of 12 fails", R"(["m1","t1",-1,"user","hi",null,null,false,null,null,[],"c"])", "FAIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(message_text(page(c.message)), c.out) << c.name;
}

TEST(Capabilities, FourOptionalBooleans) {
  auto caps = [](const std::string& body) {
    // Capabilities are written through the tree alone here, unlike the records above, which go
    // through both writers.
    auto c = decode_capabilities(body);
    return c ? json_text(to_json(c.value())) : "FAIL";
  };
  // The three flags that are missing read as false, and the unknown key beside data is skipped.
  EXPECT_EQ(caps(R"({"data":{"search":true},"extra":1})"),
            R"({"training":false,"adapters":false,"reasoning":false,"search":true})");
  // Absent and null differ: an absent flag is false, but an explicit null refuses the whole
  // answer.
  EXPECT_EQ(caps(R"({"data":{"search":null}})"), "FAIL");
  EXPECT_EQ(caps(R"({"data":{"training":true,"adapters":true,"reasoning":true,"search":false,"x":"y"}})"),
            R"({"training":true,"adapters":true,"reasoning":true,"search":false})");
}

}  // namespace
}  // namespace tavro::chat
