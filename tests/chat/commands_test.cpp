// The chat commands through the dispatcher against the fake box over real HTTP: argument
// decoding, request shapes, answers and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "chat_testing.h"
#include "core/bytes_json.h"
#include "fakebox/chat_scripts.h"
#include "fakebox/raw_server.h"
#include "platform/known_folders.h"

namespace tavro::chat {
namespace {

using fakebox::FakeBox;
using fakebox::Reply;
using namespace ::tavro::testing::matchers;
using namespace testing;
namespace fs = std::filesystem;

// Each test scripts replies on a fake box, runs a command through the dispatcher with call(), and
// then checks both ends: the JSON or failure the caller gets and the request the box recorded. The
// fixture owns the box, so every test starts with an empty request log and its own routes. A route
// has to be scripted before the command that needs it, and box.requests().back() has to be read
// before another command sends something. Arguments that must be refused locally are checked by
// the request count standing still. SaveCommandTest adds a real temporary folder to the same flow.
class CommandsTest : public ChatTest {
 protected:
  // The base SetUp comes first because it unsets TAVRO_BOX_URL; in the other order the address of
  // the fake box would be erased again.
  void SetUp() override {
    ChatTest::SetUp();
    point_at(box.url());
  }
  // The one request the box saw.
  fakebox::Recorded only_request() {
    // EXPECT is used since ASSERT only works in functions that return void. The test therefore
    // goes on after a wrong count, and the empty case has to be handled below, as back() on an
    // empty vector is undefined.
    auto reqs = box.requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.empty() ? fakebox::Recorded{} : reqs.back();
  }
  FakeBox box;
};

// Answers are compared as text, so key order and the explicit nulls are part of what is checked.
// Even the metadata has its place: "a" stands before "b".
const std::string kThreadOut =
    R"({"id":"t1","user_id":"u1","organization_id":null,"name":"Trip","summary":null,"tags":["a"],"metadata":{"a":2,"b":1},)"
    R"("space_id":null,"summary_updated_at":null,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-02T00:00:00Z","pinned":false})";

TEST_F(CommandsTest, ThreadListQueries) {
  // The scripted page has no next_cursor, yet the expected answer carries "next_cursor":null, so a
  // missing cursor reaches the caller as a null and not as an absent key.
  box.on("GET", "/v1/chat/threads", FakeBox::json(200, R"({"data":[)" + fakebox::thread_json("t1") + "]}"));
  struct Case {
    json args;
    std::string target;
  };
  // Queries use form encoding: a space becomes +, & becomes %26, ~ becomes %7E and é becomes its
  // two UTF-8 bytes %C3%A9, while * - . _ stay. A null argument is left out, but an empty cursor
  // and a limit of 0 are sent. The order is fixed with q before limit, although the json object
  // itself sorts limit before q.
  const std::vector<Case> cases = {
      {json::object(), "/v1/chat/threads"},
      {{{"q", "a b&c"}, {"limit", 50}}, "/v1/chat/threads?q=a+b%26c&limit=50"},
      {{{"cursor", ""}}, "/v1/chat/threads?cursor="},
      {{{"q", "~é*-._"}, {"cursor", nullptr}, {"limit", 0}}, "/v1/chat/threads?q=%7E%C3%A9*-._&limit=0"},
  };
  for (const auto& c : cases) {
    auto r = call("chat_list_threads", c.args);
    EXPECT_EQ(r.json, R"({"data":[)" + kThreadOut + R"(],"next_cursor":null})");
    EXPECT_EQ(box.requests().back().target, c.target);
    EXPECT_EQ(box.requests().back().header("authorization"), "Bearer tok-1");
  }
  // The count is taken before the bad limits, so that the check after the loop shows they were
  // refused without a request.
  const std::size_t sent = box.requests().size();
  // A limit must be a whole number from 0 up to what 32 unsigned bits hold: 4294967296 is 2^32,
  // one too many. A fraction and a number written as a string are refused rather than converted.
  for (json limit : {json(-1), json(4294967296LL), json(2.5), json("5")})
    EXPECT_THAT(call("chat_list_threads", {{"limit", limit}}), FailsWith(kRefusal, _)) << limit;
  EXPECT_EQ(box.requests().size(), sent);
}

TEST_F(CommandsTest, ThreadCallsAndTheirBodies) {
  const std::string env = R"({"data":)" + fakebox::thread_json("t1") + "}";
  // All four routes give the same thread, so the expected answer is the same for every row and
  // only the request tells the commands apart. The star also covers deeper paths such as
  // t1/rewind.
  box.on("POST", "/v1/chat/threads", FakeBox::json(200, env));
  box.on("PUT", "/v1/chat/threads/*", FakeBox::json(200, env));
  box.on("POST", "/v1/chat/threads/*", FakeBox::json(200, env));
  box.on("GET", "/v1/chat/threads/*", FakeBox::json(200, env));
  struct Case {
    const char* cmd;
    json args;
    std::string method, target, body;
  };
  // Fields that were not given stay out of the body, while an empty name or a false is sent. An
  // update with nothing to change still sends "{}", but generate-title sends no body at all. Ids
  // are escaped as one path segment: the slashes in "../../me/api-keys" turn into %2F, so the
  // request stays below /threads/. A space is %20 here, not the + of a query, and an id of just
  // two dots has the dots escaped too.
  const std::vector<Case> cases = {
      {"chat_create_thread", json::object(), "POST", "/v1/chat/threads", "{}"},
      {"chat_create_thread", {{"name", ""}}, "POST", "/v1/chat/threads", R"({"name":""})"},
      {"chat_update_thread", {{"id", "t1"}, {"pinned", false}}, "PUT", "/v1/chat/threads/t1", R"({"pinned":false})"},
      {"chat_update_thread",
       {{"id", "t1"}, {"pinned", true}, {"name", "n"}},
       "PUT",
       "/v1/chat/threads/t1",
       R"({"name":"n","pinned":true})"},
      {"chat_update_thread", {{"id", "t1"}}, "PUT", "/v1/chat/threads/t1", "{}"},
      {"chat_rewind", {{"id", "t1"}, {"toIndex", -1}}, "POST", "/v1/chat/threads/t1/rewind", R"({"to_index":-1})"},
      {"chat_get_thread", {{"id", "../../me/api-keys"}}, "GET", "/v1/chat/threads/..%2F..%2Fme%2Fapi-keys", ""},
      {"chat_get_thread", {{"id", "a?b#c d"}}, "GET", "/v1/chat/threads/a%3Fb%23c%20d", ""},
      {"chat_get_thread", {{"id", ".."}}, "GET", "/v1/chat/threads/%2E%2E", ""},
      {"chat_generate_title", {{"id", "t1"}}, "POST", "/v1/chat/threads/t1/generate-title", ""},
  };
  for (const auto& c : cases) {
    // The inner parentheses build a std::string first; without them the two C strings would be
    // added as pointers, which does not compile.
    SCOPED_TRACE(c.cmd + (" " + c.args.dump()));
    EXPECT_EQ(call(c.cmd, c.args).json, kThreadOut);
    auto r = box.requests().back();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, c.body);
    // A content type goes out only with a body. "{}" counts as one, the empty string does not.
    EXPECT_EQ(r.header("content-type"), c.body.empty() ? std::nullopt : std::optional<std::string>("application/json"));
  }
  // The table shows that toIndex may be negative; here a fraction is refused. The call after it
  // pins the full text for a missing key, which names the argument and the command.
  EXPECT_THAT(call("chat_rewind", {{"id", "t1"}, {"toIndex", 1.5}}), FailsWith(kRefusal, _));
  EXPECT_THAT(
      call("chat_get_thread", json::object()),
      FailsWith(kRefusal,
                "invalid args `id` for command `chat_get_thread`: command chat_get_thread missing required key id"));
}

TEST_F(CommandsTest, ThreadFailuresAndDeletion) {
  // Three ways to fail: a 404 becomes not_found with the box's own text, a 200 whose thread lacks
  // required fields is a parse failure, and an error status with an empty body falls back to "HTTP
  // 500" as its message.
  box.on("GET", "/v1/chat/threads/gone", FakeBox::text(404, "no such thread"));
  box.on("GET", "/v1/chat/threads/bad", FakeBox::json(200, R"({"data":{"id":"x"}})"));
  box.on("GET", "/v1/chat/threads/empty", FakeBox::text(500, ""));
  EXPECT_THAT(call("chat_get_thread", {{"id", "gone"}}), FailsWith("not_found", "no such thread"));
  EXPECT_THAT(call("chat_get_thread", {{"id", "bad"}}),
              FailsWith("upstream_error", "Failed to parse response: error decoding response body"));
  EXPECT_THAT(call("chat_get_thread", {{"id", "empty"}}), FailsWith("upstream_error", "HTTP 500"));

  // A delete succeeds on its status alone. The 200 carries text that is not JSON and the 204 has
  // no body, and both still answer null.
  box.on("DELETE", "/v1/chat/threads/a", FakeBox::json(200, "not json"));
  box.on("DELETE", "/v1/chat/threads/b", FakeBox::text(204, ""));
  EXPECT_EQ(call("chat_delete_thread", {{"id", "a"}}).json, "null");
  EXPECT_EQ(call("chat_delete_thread", {{"id", "b"}}).json, "null");
  EXPECT_EQ(box.requests().back().method, "DELETE");

  // With no listener on the port the request fails before any status exists, hence network_error.
  // Only the start of the message is compared, because the URL in it holds a port picked at run
  // time.
  setenv("TAVRO_BOX_URL", ("http://127.0.0.1:" + std::to_string(fakebox::closed_port())).c_str(), 1);
  EXPECT_THAT(call("chat_get_thread", {{"id", "x"}}),
              FailsWith("network_error", StartsWith("Request failed: error sending request for url (")));
}

TEST_F(CommandsTest, WithoutASessionEveryCallIsUnauthorizedAndNothingIsSent) {
  sign_out();
  // Each row has the keys its command requires, so that decoding succeeds and the missing session
  // is what fails. The upload row has a mime type that would give bad_request when signed in;
  // getting unauthorized shows that the session is checked before the type is parsed.
  const std::vector<std::pair<const char*, json>> calls = {
      {"chat_list_threads", json::object()},
      {"chat_get_thread", {{"id", "t"}}},
      {"chat_create_thread", json::object()},
      {"chat_update_thread", {{"id", "t"}}},
      {"chat_rewind", {{"id", "t"}, {"toIndex", 0}}},
      {"chat_delete_thread", {{"id", "t"}}},
      {"chat_generate_title", {{"id", "t"}}},
      {"chat_list_messages", {{"threadId", "t"}}},
      {"chat_uploads_create", {{"filename", "f"}, {"mime", "not a type"}, {"bytes", json::array()}}},
      {"chat_uploads_list", json::object()},
      {"chat_uploads_preview", {{"id", "u"}}},
      {"chat_uploads_delete", {{"id", "u"}}},
      {"chat_uploads_delete_permanent", {{"id", "u"}}},
      {"chat_uploads_download", {{"id", "u"}}},
      {"chat_uploads_save", {{"id", "u"}}},
      {"chat_export_thread", {{"id", "t"}, {"format", "md"}}},
      {"chat_list_models", json::object()},
      {"chat_completions", {{"body", nullptr}}},
      {"chat_me", json::object()},
      {"chat_stream_start", {{"threadId", "t"}, {"content", "c"}, {"onEvent", {{"__channel", 1}}}}},
      {"incognito_stream_start", {{"messages", json::array()}, {"onEvent", {{"__channel", 1}}}}},
      {"playground_stream_start", {{"body", nullptr}, {"onEvent", {{"__channel", 1}}}}},
  };
  for (const auto& [cmd, args] : calls)
    EXPECT_THAT(call(cmd, args), FailsWith("unauthorized", "Authentication required")) << cmd;
  // Capabilities is the exception: without a session it answers with every flag false and does not
  // fail.
  EXPECT_EQ(call("chat_capabilities").json, R"({"training":false,"adapters":false,"reasoning":false,"search":false})");
  // Connections are counted here, not requests, so even opening a socket without sending would be
  // noticed. The empty registry shows that the three refused stream starts left no entry behind.
  EXPECT_EQ(box.connections(), 0);
  EXPECT_EQ(registry->size(), 0u);
}

TEST_F(CommandsTest, MessagePages) {
  // The scripted message leaves out optional fields such as reasoning_content, model_id and a
  // tool's sources. The expected answer has them as null, in a fixed order that puts created_at
  // after tool_activity although the box sent it first.
  box.on("GET", "/v1/chat/threads/t1/messages",
         FakeBox::json(
             200, R"({"data":[{"id":"m1","thread_id":"t1","index":2,"role":"assistant","content":"c",)"
                  R"("is_streaming":false,"attachment_ids":["u1"],"created_at":"c","tool_activity":[)"
                  R"({"call_id":"k","name":"web","duration_seconds":1.25,"blocked":false}]}],"next_cursor":"n"})"));
  EXPECT_EQ(
      call("chat_list_messages", {{"threadId", "t1"}}).json,
      R"({"data":[{"id":"m1","thread_id":"t1","index":2,"role":"assistant","content":"c","reasoning_content":null,)"
      R"("model_id":null,"is_streaming":false,"streaming_status":null,"feedback":null,"attachment_ids":["u1"],)"
      R"("tool_activity":[{"call_id":"k","name":"web","duration_seconds":1.25,"blocked":false,"sources":null,)"
      R"("detail":null,"content_offset":null}],"created_at":"c"}],"next_cursor":"n"})");
  EXPECT_EQ(box.requests().back().target, "/v1/chat/threads/t1/messages");
  // Only the target matters in this call. The cursor comes before the limit, whatever order the
  // arguments were given in.
  call("chat_list_messages", {{"threadId", "t1"}, {"limit", 20}, {"cursor", "c1"}});
  EXPECT_EQ(box.requests().back().target, "/v1/chat/threads/t1/messages?cursor=c1&limit=20");
}

TEST_F(CommandsTest, Uploads) {
  // The reply has size_bytes before id, and the answer below has them sorted.
  box.on("POST", "/v1/chat/uploads", FakeBox::json(200, R"({"data":{"size_bytes":3,"id":"u1"}})"));
  // The length is given because the text holds a zero byte, at which a plain C string would end.
  // The 0xff is not valid UTF-8, so any treatment of the file as text would show up as changed
  // bytes.
  std::string bytes("a\0\xff", 3);
  json list = json::parse(bytes_json(bytes));
  EXPECT_EQ(
      call("chat_uploads_create", {{"filename", "a \"b\".txt"}, {"mime", ""}, {"bytes", list}, {"threadId", "t1"}})
          .json,
      R"({"data":{"id":"u1","size_bytes":3}})");
  // This has to run before the next upload, since it expects exactly one request in the log.
  auto r = only_request();
  EXPECT_EQ(r.header("authorization"), "Bearer tok-1");
  EXPECT_TRUE(r.header("content-type")->starts_with("multipart/form-data; boundary="));
  // An assertion that stops the test, because both parts are indexed below. The empty mime given
  // above arrives as application/octet-stream.
  ASSERT_EQ(r.parts.size(), 2u);
  EXPECT_EQ(r.parts[0].name, "file");
  EXPECT_EQ(r.parts[0].content_type, "application/octet-stream");
  EXPECT_EQ(r.parts[0].bytes, bytes);
  EXPECT_EQ(r.parts[1].name, "thread_id");
  EXPECT_EQ(r.parts[1].bytes, "t1");

  // An empty thread id counts as none, just like null: only the file part is sent. A file of zero
  // bytes is still a valid upload and keeps its part.
  for (const json& thread : {json(""), json(nullptr)}) {
    call("chat_uploads_create",
         {{"filename", "f.png"}, {"mime", "image/png"}, {"bytes", json::array()}, {"threadId", thread}});
    auto parts = box.requests().back().parts;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].content_type, "image/png");
    EXPECT_EQ(parts[0].filename, "f.png");
    EXPECT_EQ(parts[0].bytes, "");
  }
  const std::size_t sent = box.requests().size();
  // The type has no slash, contains a line break that would start another header, or is a single
  // space. The space shows that only a truly empty mime gets the default type. All three fail
  // before a request is built.
  for (const char* mime : {"text", "text/plain\r\nX-Evil: 1", " "})
    EXPECT_THAT(call("chat_uploads_create", {{"filename", "f"}, {"mime", mime}, {"bytes", json::array()}}),
                FailsWith("bad_request", "Invalid mime type: builder error"))
        << mime;
  // 256 does not fit in a byte, so the argument is refused while decoding; it is not cut down to
  // 0.
  EXPECT_THAT(call("chat_uploads_create", {{"filename", "f"}, {"mime", ""}, {"bytes", {1, 256}}}),
              FailsWith(kRefusal, _));
  EXPECT_EQ(box.requests().size(), sent);

  box.on("GET", "/v1/chat/uploads", FakeBox::json(200, R"({"quota":{"used_bytes":1},"data":[]})"));
  EXPECT_EQ(call("chat_uploads_list").json, R"({"data":[],"quota":{"used_bytes":1}})");
  // The status says whether a preview exists: 204 means none and gives null, whereas a 200 with an
  // empty body is a broken answer and fails to parse.
  box.on("GET", "/v1/chat/uploads/a/preview", FakeBox::text(204, ""));
  box.on("GET", "/v1/chat/uploads/b/preview", FakeBox::json(200, ""));
  box.on("GET", "/v1/chat/uploads/c/preview", FakeBox::json(200, R"({"data":{"text":"t","filename":"f"}})"));
  EXPECT_EQ(call("chat_uploads_preview", {{"id", "a"}}).json, "null");
  EXPECT_THAT(call("chat_uploads_preview", {{"id", "b"}}),
              FailsWith("upstream_error", "Failed to parse response: error decoding response body"));
  EXPECT_EQ(call("chat_uploads_preview", {{"id", "c"}}).json, R"({"data":{"filename":"f","text":"t"}})");
  box.on("DELETE", "/v1/chat/uploads/a", FakeBox::text(204, ""));
  box.on("DELETE", "/v1/chat/uploads/a/permanent", FakeBox::json(200, "{}"));
  box.on("DELETE", "/v1/chat/uploads/x", FakeBox::text(404, "gone"));
  EXPECT_EQ(call("chat_uploads_delete", {{"id", "a"}}).json, "null");
  EXPECT_EQ(call("chat_uploads_delete_permanent", {{"id", "a"}}).json, "null");
  EXPECT_EQ(box.requests().back().target, "/v1/chat/uploads/a/permanent");
  EXPECT_THAT(call("chat_uploads_delete", {{"id", "x"}}), FailsWith("not_found", "gone"));
}

TEST_F(CommandsTest, DownloadsAndExports) {
  // The bytes come back as numbers, so 0x00 and 0xff survive the way through JSON. The content
  // type is handed on whole, with its charset parameter.
  Reply file = FakeBox::text(200, std::string("\x00\x01\xff", 3));
  file.content_type = "application/pdf; charset=binary";
  file.headers = {{"Content-Disposition", "attachment; filename=\"report.pdf\""}};
  box.on("GET", "/v1/chat/uploads/u1", file);
  EXPECT_EQ(call("chat_uploads_download", {{"id", "u1"}}).json,
            R"({"filename":"report.pdf","mime":"application/pdf; charset=binary","bytes":[0,1,255]})");

  // Both headers are unusable here: the type has a non-ASCII letter and the name comes only in the
  // filename* form. The type falls back to application/octet-stream, and the name is "attachment-"
  // with the first eight characters of the id, so 0123456789 gives attachment-01234567.
  Reply odd = FakeBox::text(200, "x");
  odd.content_type = "text/pl\xc3\xa4in";
  odd.headers = {{"Content-Disposition", "attachment; filename*=UTF-8''x.txt"}};
  box.on("GET", "/v1/chat/uploads/*", odd);
  EXPECT_EQ(call("chat_uploads_download", {{"id", "0123456789"}}).json,
            R"({"filename":"attachment-01234567","mime":"application/octet-stream","bytes":[120]})");

  // The same reply has other fallbacks in an export: text/plain for the type, and a name made of
  // the thread id and the format. The format keeps its space in the name but is encoded as
  // mark+down in the query.
  box.on("GET", "/v1/chat/threads/t1/export", odd);
  EXPECT_EQ(call("chat_export_thread", {{"id", "t1"}, {"format", "mark down"}}).json,
            R"({"content":"x","content_type":"text/plain","filename":"thread-t1.mark down"})");
  EXPECT_EQ(box.requests().back().target, "/v1/chat/threads/t1/export?format=mark+down");
  // An export returns its content as a JSON string, which has to be valid UTF-8, so the stray 0xff
  // becomes the replacement character U+FFFD.
  Reply md = FakeBox::text(200, "# T\xff");
  md.content_type = "text/markdown; charset=utf-8";
  md.headers = {{"Content-Disposition", "attachment; filename=t.md"}};
  box.on("GET", "/v1/chat/threads/t2/export", md);
  EXPECT_EQ(call("chat_export_thread", {{"id", "t2"}, {"format", "md"}}).json,
            R"({"content":"# T�","content_type":"text/markdown; charset=utf-8","filename":"t.md"})");

  box.on("GET", "/v1/chat/uploads/missing", FakeBox::text(404, "gone"));
  EXPECT_THAT(call("chat_uploads_download", {{"id", "missing"}}), FailsWith("not_found", "gone"));
  // The connection breaks after a 200 has been received, so the failure comes from reading the
  // body. Neither command hands out the part that did arrive.
  Reply broken = FakeBox::text(200, "partial");
  broken.end = Reply::End::Break;
  box.on("GET", "/v1/chat/uploads/broken", broken);
  EXPECT_THAT(call("chat_uploads_download", {{"id", "broken"}}),
              FailsWith("upstream_error", StartsWith("Failed to read body: ")));
  box.on("GET", "/v1/chat/threads/broken/export", broken);
  EXPECT_THAT(call("chat_export_thread", {{"id", "broken"}, {"format", "md"}}),
              FailsWith("upstream_error", StartsWith("Failed to read response: ")));
}

TEST_F(CommandsTest, ASlowDownloadDoesNotFailWhileBytesFlow) {
  // 850 ms in all, longer than one 500 ms wait, never 500 ms without a byte, far above the floor.
  shorten_client_wait(500ms);
  // 17 pieces of 2048 bytes, 50 ms apart, make 34816 bytes in about 0.85 s, or roughly 40 KiB/s. A
  // limit on the whole transfer would cut this off at 500 ms; a limit on each gap does not.
  box.on("GET", "/v1/chat/uploads/slow",
         FakeBox::sse(fakebox::trickle(std::string(2048, 'a'), 17, std::chrono::milliseconds(50))));
  json answer = value(call("chat_uploads_download", {{"id", "slow"}}));
  // There is no Content-Disposition, so the name comes from the id, and an id shorter than eight
  // characters is used whole.
  EXPECT_EQ(answer["filename"], "attachment-slow");
  EXPECT_EQ(answer["bytes"].size(), 17u * 2048);
}

TEST_F(CommandsTest, ADownloadThatOnlyDripsEnds) {
  // 15 bytes every 4 s, 60 s in all: each gap is short of the 15 s wait, the rate far below
  // 1 KiB/s. The download and the export run side by side (15 s or so of waiting).
  const Reply drip = FakeBox::sse(fakebox::trickle(std::string(15, 'd'), 15, std::chrono::seconds(4)));
  box.on("GET", "/v1/chat/uploads/drip", drip);
  box.on("GET", "/v1/chat/threads/drip/export", drip);
  // std::launch::async forces a second thread. Under the default policy the export could be put
  // off until get(), and the two waits would then follow one another.
  auto exported = std::async(std::launch::async, [this] {
    return call("chat_export_thread", {{"id", "drip"}, {"format", "md"}});
  });
  // The wait between bytes is never exceeded, so this time-out can only come from the check on the
  // rate. Each command puts its own prefix before the same cause.
  EXPECT_THAT(call("chat_uploads_download", {{"id", "drip"}}),
              FailsWith("upstream_error", "Failed to read body: error decoding response body: operation timed out"));
  EXPECT_THAT(exported.get(), FailsWith("upstream_error",
                                        "Failed to read response: error decoding response body: operation timed out"));
}

// The Downloads folder comes from the context's known folders: a private folder, or none.
class SaveCommandTest : public CommandsTest {
 protected:
  // The downloads folder is whatever dl holds, which is nothing until configure() sets it.
  struct Folders final : platform::KnownFolders {
    std::optional<fs::path> dl;
    std::optional<fs::path> downloads() const override { return dl; }
    std::optional<fs::path> app_data() const override { return std::nullopt; }
  };
  // mkdtemp writes the final name over the X's in place, so it gets the string's own buffer and t
  // is read only afterwards. The folder is shared by the suite and removed once at its end.
  static void SetUpTestSuite() {
    std::string t = (fs::temp_directory_path() / "tavro-dl-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
  }
  static void TearDownTestSuite() { fs::remove_all(root); }
  // The dl folder is emptied before every test, as the names a save picks depend on the files
  // already there. The context holds just a pointer to this fixture's folders, so a later
  // configure() takes effect without setting it again.
  void SetUp() override {
    CommandsTest::SetUp();
    fs::remove_all(root / "dl");
    fs::create_directories(root / "dl");
    ctx.known_folders = &folders;
  }
  void configure(bool with_downloads) { folders.dl = with_downloads ? std::optional(root / "dl") : std::nullopt; }
  Folders folders;
  static inline fs::path root;
};

TEST_F(SaveCommandTest, SavesUnderFreeNamesInTheDownloadsFolder) {
  configure(true);
  Reply file = FakeBox::text(200, "hello");
  // Only the last component of the suggested name is used, so the file lands in dl and not two
  // levels above it. The second save finds notes.txt taken and puts a number before the extension.
  file.headers = {{"Content-Disposition", "attachment; filename=\"../../notes.txt\""}};
  box.on("GET", "/v1/chat/uploads/u1", file);
  EXPECT_EQ(value(call("chat_uploads_save", {{"id", "u1"}})), (root / "dl" / "notes.txt").string());
  EXPECT_EQ(value(call("chat_uploads_save", {{"id", "u1"}})), (root / "dl" / "notes (1).txt").string());
  std::ifstream in(root / "dl" / "notes (1).txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");

  Reply broken = FakeBox::text(200, "partial");
  broken.end = Reply::End::Break;
  box.on("GET", "/v1/chat/uploads/broken", broken);
  EXPECT_THAT(call("chat_uploads_save", {{"id", "broken"}}),
              FailsWith("upstream_error", StartsWith("Failed to read body: ")));
  // Still the two files from before: a download that broke off leaves neither a partial file nor a
  // temporary one.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "dl"), fs::directory_iterator()), 2);

  // The folder is gone although the context still names it. The save reports the failure and does
  // not create the folder again.
  fs::remove_all(root / "dl");
  EXPECT_THAT(call("chat_uploads_save", {{"id", "u1"}}), FailsWith("save_failed", StartsWith("Failed to save file: ")));
}

TEST_F(SaveCommandTest, NoDownloadsFolder) {
  configure(false);
  // The upload itself is available, so the failure can only come from the absent folder.
  box.on("GET", "/v1/chat/uploads/u1", FakeBox::text(200, "hello"));
  EXPECT_THAT(call("chat_uploads_save", {{"id", "u1"}}),
              FailsWith("save_failed", "No Downloads folder on this system"));
}

TEST_F(CommandsTest, PassThroughCalls) {
  // Fields the client does not know are kept, but the JSON is parsed and written anew: the keys
  // come out sorted and 1e2 comes out as 100.0.
  box.on("GET", "/v1/models", FakeBox::json(200, R"({"data":[{"owned_by":"me","id":"m","n":1e2}],"a":1})"));
  EXPECT_EQ(call("chat_list_models").json, R"({"a":1,"data":[{"id":"m","n":100.0,"owned_by":"me"}]})");
  box.on("GET", "/v1/me", FakeBox::json(200, R"({"id":"u"})"));
  EXPECT_EQ(call("chat_me").json, R"({"id":"u"})");
  box.on("POST", "/v1/chat/completions", FakeBox::json(200, R"({"choices":[]})"));
  // A null body is a given body and is sent as the text null. Leaving the key out is refused
  // further down.
  EXPECT_EQ(call("chat_completions", {{"body", nullptr}}).json, R"({"choices":[]})");
  EXPECT_EQ(box.requests().back().body, "null");
  call("chat_completions", {{"body", {{"b", 1}, {"a", 2}}}});
  EXPECT_EQ(box.requests().back().body, R"({"a":2,"b":1})");
  EXPECT_THAT(call("chat_completions"), FailsWith(kRefusal, _));
  // Scripting the route again replaces its earlier reply. This command wants one JSON document, so
  // an event stream cannot be parsed even when the body asked for one.
  box.on("POST", "/v1/chat/completions", FakeBox::sse({{"data: {}\n\ndata: [DONE]\n\n"}}));
  EXPECT_THAT(call("chat_completions", {{"body", {{"stream", true}}}}),
              FailsWith("upstream_error", "Failed to parse response: error decoding response body"));
}

TEST_F(CommandsTest, CapabilitiesNeverFail) {
  const std::string none = R"({"training":false,"adapters":false,"reasoning":false,"search":false})";
  struct Case {
    Reply reply;
    std::string out;
  };
  // Flags that are missing become false and unknown keys are dropped. One flag of the wrong type,
  // null included, turns the whole answer into the default; so does a repeated "data" key, even
  // though its first value was good.
  const std::vector<Case> cases = {
      {FakeBox::json(200, R"({"data":{"search":true},"extra":1})"),
       R"({"training":false,"adapters":false,"reasoning":false,"search":true})"},
      {FakeBox::json(200, R"({"data":{"search":null}})"), none},
      {FakeBox::json(200, R"({"data":{"search":"yes"}})"), none},
      {FakeBox::json(200, "nope"), none},
      {FakeBox::json(200, R"({"data":{"search":true},"data":{}})"), none},
      {FakeBox::text(404, "no"), none},
  };
  for (const auto& c : cases) {
    box.on("GET", "/v1/chat/capabilities", c.reply);
    EXPECT_EQ(call("chat_capabilities").json, c.out);
  }
  // A failed connection, which is network_error for chat_get_thread, gives the default answer
  // here.
  setenv("TAVRO_BOX_URL", ("http://127.0.0.1:" + std::to_string(fakebox::closed_port())).c_str(), 1);
  EXPECT_EQ(call("chat_capabilities").json, none);
}

TEST_F(CommandsTest, StreamsThroughTheDispatcher) {
  // The first event has its name on the event line and its fields in the data. The expected texts
  // show the name joining those fields as "type".
  box.on("POST", "/v1/chat/threads/t1/messages",
         FakeBox::sse({{fakebox::sse_event("stream", R"({"content":"Hi"})")}, {"event: end\ndata: {}\n\n"}}));
  auto events = std::make_shared<Events>();
  auto id = value(call(
      "chat_stream_start",
      {{"threadId", "t1"}, {"content", "hi"}, {"enableSearch", nullptr}, {"onEvent", {{"__channel", 3}}}}, events));
  ASSERT_TRUE(id.is_string());
  // The start call returns an id while the stream may still be running. Waiting until the reader
  // has let go of the channel makes sure that the list of events is complete before it is
  // compared.
  ASSERT_TRUE(events->wait_ended());
  EXPECT_EQ(events->texts(), (std::vector<std::string>{R"({"content":"Hi","type":"stream"})", R"({"type":"end"})"}));
  // The null enableSearch is left out of the body, just as if it had not been given.
  EXPECT_EQ(box.requests().back().body, R"({"content":"hi"})");
  // Stopping is harmless at any time: a stream that has already finished and an id that never
  // existed both answer null.
  EXPECT_EQ(call("chat_stream_stop", {{"streamId", id}}).json, "null");
  EXPECT_EQ(call("chat_stream_stop", {{"streamId", "unknown"}}).json, "null");

  EXPECT_THAT(call("chat_stream_start", {{"threadId", "t1"}, {"content", "hi"}}),
              FailsWith(kRefusal,
                        "invalid args `onEvent` for command `chat_stream_start`: command chat_stream_start missing "
                        "required key onEvent"));
  // The message has a role but no content, which is refused while decoding.
  EXPECT_THAT(call("incognito_stream_start", {{"messages", {{{"role", "user"}}}}, {"onEvent", {{"__channel", 1}}}}),
              FailsWith(kRefusal, _));
  EXPECT_THAT(call("playground_stream_start", {{"onEvent", {{"__channel", 1}}}}), FailsWith(kRefusal, _));

  box.on("POST", "/v1/chat/completions", FakeBox::sse({{"data: [DONE]\n"}}));
  // A new recorder is needed, because the first one is already marked ended and wait_ended() would
  // return at once.
  events = std::make_shared<Events>();
  value(call("incognito_stream_start",
             {{"messages", {{{"role", "user"}, {"content", "a"}, {"extra", 1}}}},
              {"enableSearch", true},
              {"onEvent", {{"__channel", 4}}}},
             events));
  ASSERT_TRUE(events->wait_ended());
  // Messages are reduced to content and role, so "extra" is gone, and "stream":true is added. The
  // search choice travels in a header and not in the body.
  EXPECT_EQ(box.requests().back().body, R"({"messages":[{"content":"a","role":"user"}],"stream":true})");
  EXPECT_EQ(box.requests().back().header("x-tavro-search"), "1");
  EXPECT_EQ(events->texts(), (std::vector<std::string>{R"({"type":"done"})"}));
}

}  // namespace
}  // namespace tavro::chat
