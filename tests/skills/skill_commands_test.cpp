// The skill commands through the command table against the fake box over loopback HTTP.
#include <gtest/gtest.h>

#include "fakebox/box_command_env.h"

namespace tavro::skills {
namespace {

using fakebox::BoxCommandTest;
using fakebox::FakeBox;
using fakebox::kDecodeFailure;
using nlohmann::json;
using namespace ::tavro::testing::matchers;

// The closing brace is left off so that a case can append more members; adding just "}" gives the
// plain record. created_by, resources and resource_count are absent, which lets their defaults
// show in the output.
const std::string kOwned =
    R"({"id":"k1","name":"notes","description":"d","version":"1","tags":["a"],"content":"# c","revision":3,)"
    R"("enabled":true,"organization_id":null,"created_at":"c","updated_at":"u")";
// The answer expected for the plain record: a missing created_by comes out as null, missing
// resources as [] and a missing resource_count as 0. Answers are compared as text, so the order of
// the keys counts too; created_by stands before created_at.
const std::string kOwnedOut =
    R"({"id":"k1","name":"notes","description":"d","version":"1","tags":["a"],"content":"# c","revision":3,)"
    R"("enabled":true,"organization_id":null,"created_by":null,"created_at":"c","updated_at":"u",)"
    R"("resources":[],"resource_count":0})";
// size_bytes is 2^63 - 1, the largest signed 64-bit value. A detour through a double would round
// it to 9223372036854775808, and the text comparison would fail.
const std::string kResource =
    R"({"id":"r1","filename":"notes/readme.md","mime":"text/plain","size_bytes":9223372036854775807,"sha256":"ab"})";

class SkillCommands : public BoxCommandTest {};

TEST_F(SkillCommands, RecordDecoding) {
  struct Case {
    std::string record;
    std::string out;  // empty: the decoding failure
  };
  // A missing field and a null one differ: without resources the record decodes to [], with
  // "resources":null it is refused. In the second case resource_count stays 7 although one
  // resource is listed, so the count is passed on and not recomputed, and the unknown key x is
  // dropped. A revision of 3.0 is refused even though its value is whole.
  const Case cases[] = {
      {kOwned + "}", kOwnedOut},
      {kOwned + R"(,"resources":[)" + kResource + R"(],"resource_count":7,"created_by":"me","x":{}})",
       kOwnedOut.substr(0, kOwnedOut.find(R"("created_by")")) + R"("created_by":"me","created_at":"c",)" +
           R"("updated_at":"u","resources":[)" + kResource + R"(],"resource_count":7})"},
      {kOwned + R"(,"resources":null})", ""},
      {kOwned + R"(,"resource_count":null})", ""},
      {kOwned + R"(,"revision":3.0})", ""},  // also a listed key twice
      {R"({"id":"k1","name":"n","description":"d","version":"1","tags":[],"content":"","revision":3.0,)"
       R"("enabled":true,"created_at":"c","updated_at":"u"})",
       ""},
      {R"({"id":"k1","name":"n","description":"d","version":"1","tags":[],"content":"","revision":3,)"
       R"("created_at":"c","updated_at":"u"})",
       ""},  // no enabled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // The envelope carries a second "data" inside "more", so the decoder has to take the outer one
    // and ignore the sibling.
    box.on("GET", "/v1/me/skills/notes", FakeBox::json(200, R"({"data":)" + c.record + R"(,"more":{"data":1}})"));
    EXPECT_EQ(call("skills_get_own", {{"name", "notes"}}).json, c.out.empty() ? kDecodeFailure : c.out);
  }

  // The listing keeps four fields of each entry; the id the box sends is left out of the answer.
  box.on("GET", "/v1/skills",
         FakeBox::json(200, R"({"data":[{"id":"x","name":"n","description":"d","version":"v","tags":[]}]})"));
  EXPECT_EQ(call("skills_list").json, R"([{"name":"n","description":"d","version":"v","tags":[]}])");
  // One incomplete entry fails the whole list; the good entry before it is not returned alone.
  box.on("GET", "/v1/skills",
         FakeBox::json(200, R"({"data":[{"name":"n","description":"d","version":"v","tags":[]},{"name":"m"}]})"));
  EXPECT_EQ(call("skills_list").json, kDecodeFailure);
  box.on("GET", "/v1/me/skills", FakeBox::json(200, R"({"data":[]})"));
  EXPECT_EQ(call("skills_list_own").json, "[]");
  box.on("GET", "/v1/me/skills", FakeBox::json(200, ""));
  EXPECT_EQ(call("skills_list_own").json, kDecodeFailure);

  // A negative revision is accepted and kept as a signed number. The record names no resources,
  // yet the answer has an empty list.
  box.on("GET", "/v1/skills/*",
         FakeBox::json(200, R"({"data":{"name":"n","description":"d","version":"v","tags":["t"],"content":"c",)"
                            R"("revision":-1,"updated_at":"u"}})"));
  EXPECT_EQ(call("skills_get", {{"name", "my skill"}}).json,
            R"({"name":"n","description":"d","version":"v","tags":["t"],"content":"c","revision":-1,"updated_at":"u",)"
            R"("resources":[]})");
  // The space in the name must travel as %20, the form for a path segment, and not as the "+" of
  // form encoding.
  EXPECT_EQ(box.requests().back().target, "/v1/skills/my%20skill");
}

TEST_F(SkillCommands, CreateUpdateDeleteBodiesAndPaths) {
  // kOwned is still open here: the first brace closes the record and the second closes the
  // envelope.
  box.on("POST", "/v1/me/skills", FakeBox::json(201, R"({"data":)" + kOwned + "}}"));
  box.on("PATCH", "/v1/me/skills/*", FakeBox::json(200, R"({"data":)" + kOwned + "}}"));
  // Bodies are compared as exact text with their keys in alphabetical order. For an update the
  // name goes into the path and not the body, so an update with no other argument sends {}. A null
  // argument counts as not given, while false and an empty array are sent. The tags keep the
  // caller's order, b before a.
  const std::tuple<std::string, json, std::string> cases[] = {
      {"skills_create_own", {{"name", "n"}, {"description", "d"}}, R"({"description":"d","name":"n"})"},
      {"skills_create_own",
       {{"name", "n"},
        {"description", ""},
        {"enabled", false},
        {"tags", json::array()},
        {"version", "2"},
        {"content", "x"}},
       R"({"content":"x","description":"","enabled":false,"name":"n","tags":[],"version":"2"})"},
      {"skills_update_own", {{"name", "n"}}, "{}"},
      {"skills_update_own",
       {{"name", "n"}, {"tags", {"b", "a"}}, {"description", ""}, {"enabled", nullptr}},
       R"({"description":"","tags":["b","a"]})"},
  };
  for (const auto& [cmd, args, body] : cases) {
    EXPECT_EQ(call(cmd, args).json, kOwnedOut) << args.dump();
    EXPECT_EQ(box.requests().back().body, body);
    EXPECT_EQ(box.requests().back().header("content-type"), "application/json");
  }
  // The last case was an update, so its name has to be the last path segment.
  EXPECT_EQ(box.requests().back().target, "/v1/me/skills/n");
  EXPECT_FALSE(call("skills_create_own", {{"name", "n"}}).ok);  // description is required
  EXPECT_FALSE(call("skills_update_own", {{"name", "n"}, {"tags", {1}}}).ok);
  // Four cases made four requests, so the two bad calls above were refused before anything reached
  // the box.
  EXPECT_EQ(box.requests().size(), 4u);

  box.on("DELETE", "/v1/me/skills/*", FakeBox::text(204, ""));
  // A slash, question mark or hash in a name must not split the path or end it, so each is
  // percent-encoded. The name ".." needs it as well: left as a plain dot segment, it could be
  // resolved away and the request would aim at the parent path. Hyphens and digits stay as they
  // are.
  for (const auto& [name, segment] : std::vector<std::pair<std::string, std::string>>{
           {"my-skill-2", "my-skill-2"}, {"a/b", "a%2Fb"}, {"..", "%2E%2E"}, {"x?y#z", "x%3Fy%23z"}}) {
    EXPECT_EQ(call("skills_delete_own", {{"name", name}}).json, "null");
    EXPECT_EQ(box.requests().back().target, "/v1/me/skills/" + segment);
  }
  // A 404 becomes the code not_found with the box's text as its message; the 500 registered next
  // for the same path becomes upstream_error.
  box.on("DELETE", "/v1/me/skills/gone", FakeBox::text(404, "no such skill"));
  EXPECT_THAT(call("skills_delete_own", {{"name", "gone"}}), FailsWith("not_found", "no such skill"));
  box.on("DELETE", "/v1/me/skills/gone", FakeBox::text(500, ""));
  EXPECT_THAT(call("skills_delete_own", {{"name", "gone"}}), FailsWith("upstream_error", "HTTP 500"));
}

TEST_F(SkillCommands, ResourceUploadIsOneMultipartPart) {
  box.on("POST", "/v1/me/skills/*", FakeBox::json(201, R"({"data":)" + kResource + "}"));
  // The length is passed because the first byte is NUL, where a plain C string would end. The 7
  // bytes also hold a non-ASCII byte, a line break and two dashes, which resemble multipart
  // framing and must arrive unchanged.
  const std::string bytes_in("\x00\xff\r\n--x", 7);
  json bytes = json::array();
  // Going through unsigned char turns \xff into 255; as a signed char it would be -1, which the
  // command refuses further down.
  for (unsigned char c : bytes_in) bytes.push_back(c);
  EXPECT_EQ(
      call(
          "skills_upload_own_resource",
          {{"name", "notes"}, {"filename", "notes/readme.md"}, {"mime", "text/plain; charset=utf-8"}, {"bytes", bytes}})
          .json,
      kResource);
  auto sent = box.requests().back();
  EXPECT_EQ(sent.target, "/v1/me/skills/notes/resources");
  EXPECT_EQ(sent.header("authorization"), std::string("Bearer ") + fakebox::kTestToken);
  ASSERT_EQ(sent.parts.size(), 1u);
  EXPECT_EQ(sent.parts[0].name, "file");
  EXPECT_EQ(sent.parts[0].filename, "notes/readme.md");
  EXPECT_EQ(sent.parts[0].content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(sent.parts[0].bytes, bytes_in);

  // An empty file, and a file name that tries to add a header line.
  EXPECT_TRUE(call("skills_upload_own_resource", {{"name", "notes"},
                                                  {"filename", "a\"b\r\nContent-Type: evil/x"},
                                                  {"mime", "text/x"},
                                                  {"bytes", json::array()}})
                  .ok);
  // One part that still has the type text/x shows that the quote and line break in the file name
  // opened no header line of their own.
  sent = box.requests().back();
  ASSERT_EQ(sent.parts.size(), 1u);
  EXPECT_EQ(sent.parts[0].content_type, "text/x");
  EXPECT_EQ(sent.parts[0].bytes, "");

  // The count is taken after the successful uploads, so the check at the end of the refusals
  // proves that none of them sent a request.
  const size_t before = box.requests().size();
  // A mime type without a slash, or with a line break even inside a quoted parameter, is refused.
  for (const char* mime : {"", "textplain", "text/plain\r\nX-Evil: 1", "text/plain; a=\"b\nc\""})
    EXPECT_THAT(call("skills_upload_own_resource",
                     {{"name", "notes"}, {"filename", "f"}, {"mime", mime}, {"bytes", json::array()}}),
                FailsWith("bad_request", "Invalid mime type: builder error"))
        << mime;
  // The braces build one-element arrays: 256 is above the range of a byte, -1 is below it and 1.5
  // is not an integer. The last value is a string where an array is expected.
  for (json bad : {json{256}, json{-1}, json{1.5}, json("ab")}) {
    auto r =
        call("skills_upload_own_resource", {{"name", "notes"}, {"filename", "f"}, {"mime", "a/b"}, {"bytes", bad}});
    // rfind with position 0 tests for a prefix. The refusal is a JSON string, hence the leading
    // quote, and the reason after the colon is left open.
    EXPECT_EQ(r.json.rfind("\"invalid args `bytes` for command `skills_upload_own_resource`: ", 0), 0u) << r.json;
  }
  EXPECT_EQ(box.requests().size(), before);

  box.on("DELETE", "/v1/me/skills/*", FakeBox::text(204, ""));
  // The resource id is encoded as a segment of its own, so its slash adds no path level.
  EXPECT_EQ(call("skills_delete_own_resource", {{"name", "n"}, {"resourceId", "r/1"}}).json, "null");
  EXPECT_EQ(box.requests().back().target, "/v1/me/skills/n/resources/r%2F1");
  box.on("DELETE", "/v1/me/skills/*", FakeBox::text(404, "gone"));
  EXPECT_THAT(call("skills_delete_own_resource", {{"name", "n"}, {"resourceId", "r"}}), FailsWith("not_found", "gone"));
}

}  // namespace
}  // namespace tavro::skills
