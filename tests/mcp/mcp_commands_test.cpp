// The MCP commands through the command table against the fake box over loopback HTTP.
#include <gtest/gtest.h>

#include "fakebox/box_command_env.h"

namespace tavro::mcp {
namespace {

using fakebox::BoxCommandTest;
using fakebox::FakeBox;
using fakebox::kDecodeFailure;
using nlohmann::json;
using namespace ::tavro::testing::matchers;

// Left without its closing brace so that a case can append more keys before ending the object.
const std::string kServer = R"({"id":"s1","name":"files","description":"d","url":"https://mcp/x","transport":"http",)"
                            R"("has_auth_token":false,"enabled":true,"created_at":"c","updated_at":"u")";
// What kServer decodes to when nothing is appended: absent optional keys come out with their
// defaults, such as auth_mode "person", enabled_for_me true and last_error null. Comparisons are
// on text, so key order counts too.
const std::string kServerOut =
    R"({"id":"s1","name":"files","description":"d","url":"https://mcp/x","transport":"http","auth_mode":"person",)"
    R"("has_extra_headers":false,"has_auth_token":false,"has_my_token":false,"user_variables":[],)"
    R"("enabled_for_me":true,"effective_credential":"","enabled":true,"last_connected_at":null,)"
    R"("last_error":null,"tools":[],"created_at":"c","updated_at":"u"})";

class McpCommands : public BoxCommandTest {
 protected:
  // Answers the list route with `body` from now on, so successive calls within one test each see
  // their own reply.
  std::string list_with(const std::string& body) {
    box.on("GET", "/v1/me/mcp/servers", FakeBox::json(200, body));
    return call("mcp_list_own_servers").json;
  }
};

TEST_F(McpCommands, ServerListDecoding) {
  struct Case {
    std::string server;  // one element of data
    std::string out;     // empty: the decoding failure
  };
  // Unknown keys are dropped, even when repeated, while a known key given twice fails. An explicit
  // null is fine for last_error but not for enabled_for_me or tools, which may only be left out. A
  // tool without a description gets "", yet a server without one fails, as does a user variable
  // without its header. Output order is fixed: header, name in the input becomes name, header.
  const Case cases[] = {
      {kServer + "}", kServerOut},
      {kServer + R"(,"last_error":null,"extra":{"x":[1]},"extra":2})", kServerOut},
      {kServer + R"(,"auth_mode":"organisation","enabled_for_me":false,"user_variables":[{"header":"X-K","name":"k"}],)"
                 R"("tools":[{"name":"t"},{"name":"u","description":"does"}],"last_error":"boom"})",
       R"({"id":"s1","name":"files","description":"d","url":"https://mcp/x","transport":"http",)"
       R"("auth_mode":"organisation","has_extra_headers":false,"has_auth_token":false,"has_my_token":false,)"
       R"("user_variables":[{"name":"k","header":"X-K"}],"enabled_for_me":false,"effective_credential":"",)"
       R"("enabled":true,"last_connected_at":null,"last_error":"boom","tools":[{"name":"t","description":""},)"
       R"({"name":"u","description":"does"}],"created_at":"c","updated_at":"u"})"},
      {kServer + R"(,"enabled_for_me":null})", ""},
      {kServer + R"(,"tools":null})", ""},
      {kServer + R"(,"user_variables":[{"name":"k"}]})", ""},
      {kServer + R"(,"has_auth_token":true})", ""},  // a listed key twice
      {R"({"id":"s1","name":"files","url":"u","transport":"t","has_auth_token":false,"enabled":true,)"
       R"("created_at":"c","updated_at":"u"})",
       ""},  // no description
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // One bad element fails the whole list rather than being skipped; the unknown "meta" key does
    // no harm.
    EXPECT_EQ(list_with(R"({"meta":1,"data":[)" + c.server + R"(],"outbound_enabled":true})"),
              c.out.empty() ? kDecodeFailure : R"({"data":[)" + c.out + R"(],"outbound_enabled":true})");
  }
  EXPECT_EQ(list_with(R"({"data":[],"outbound_enabled":false})"), R"({"data":[],"outbound_enabled":false})");
  // Unlike the optional server keys, outbound_enabled has no default.
  EXPECT_EQ(list_with(R"({"data":[]})"), kDecodeFailure);
  box.on("GET", "/v1/me/mcp/servers", FakeBox::text(404, ""));
  EXPECT_THAT(call("mcp_list_own_servers"), FailsWith("not_found", "HTTP 404"));
}

TEST_F(McpCommands, MyTokenBodies) {
  box.on("PUT", "/v1/me/mcp/servers/files/my-token", FakeBox::json(200, R"({"data":)" + kServer + "}}"));
  // Non-null values win: token and extraHeaders are then left out, even when values is an empty
  // object. Null values count as absent, and the body then always has a token, null if none was
  // given, while "" stays "". Extra headers appear only when passed. Keys are sorted by byte, so
  // "Accept" and "X-Team" come before "authorization".
  const std::pair<json, std::string> cases[] = {
      {{{"values", {{"b", "2"}, {"a", "1"}}}, {"token", "t"}, {"extraHeaders", {{"X", "y"}}}},
       R"({"values":{"a":"1","b":"2"}})"},
      {{{"values", json::object()}, {"token", nullptr}}, R"({"values":{}})"},
      {json::object(), R"({"token":null})"},
      {{{"token", nullptr}, {"values", nullptr}}, R"({"token":null})"},
      {{{"token", ""}}, R"({"token":""})"},
      {{{"token", "SECRET"}, {"extraHeaders", {{"authorization", "v1"}, {"X-Team", "v2"}, {"Accept", "v3"}}}},
       R"({"extra_headers":{"Accept":"v3","X-Team":"v2","authorization":"v1"},"token":"SECRET"})"},
      {{{"extraHeaders", json::object()}}, R"({"extra_headers":{},"token":null})"},
  };
  for (const auto& [args, body] : cases) {
    json a = args;
    // The name selects the server through the path and must not show up in the body.
    a["name"] = "files";
    EXPECT_EQ(call("mcp_set_my_token", a).json, kServerOut) << a.dump();
    EXPECT_EQ(box.requests().back().body, body) << a.dump();
    EXPECT_EQ(box.requests().back().header("content-type"), "application/json");
  }
  const size_t sent = box.requests().size();
  // A non-string header value, values that are no object, a numeric token and a missing name.
  for (json bad : {json{{"name", "files"}, {"extraHeaders", {{"X", 1}}}}, json{{"name", "files"}, {"values", "v"}},
                   json{{"name", "files"}, {"token", 5}}, json{{"token", "t"}}}) {
    auto r = call("mcp_set_my_token", bad);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.json.rfind("\"invalid args `", 0), 0u) << r.json;
  }
  // Bad arguments are refused before anything reaches the box.
  EXPECT_EQ(box.requests().size(), sent);
}

TEST_F(McpCommands, EnableTestAndPaths) {
  box.on("PUT", "/v1/me/mcp/servers/*", FakeBox::json(200, R"({"data":)" + kServer + "}}"));
  EXPECT_EQ(call("mcp_set_enabled", {{"name", "a/b c"}, {"enabled", false}}).json, kServerOut);
  // The name is escaped into a single path segment: "/" becomes %2F and the space %20, otherwise
  // "a/b c" would address a different route.
  EXPECT_EQ(box.requests().back().target, "/v1/me/mcp/servers/a%2Fb%20c/enabled");
  EXPECT_EQ(box.requests().back().body, R"({"enabled":false})");
  // The flag must be a real boolean: missing, null and 1 are all refused.
  for (json bad : {json{{"name", "s"}}, json{{"name", "s"}, {"enabled", nullptr}}, json{{"name", "s"}, {"enabled", 1}}})
    EXPECT_FALSE(call("mcp_set_enabled", bad).ok);
  // A success status is not enough: the command has to return a server, and an empty 204 body
  // holds none.
  box.on("PUT", "/v1/me/mcp/servers/x/enabled", FakeBox::text(204, ""));
  EXPECT_EQ(call("mcp_set_enabled", {{"name", "x"}, {"enabled", true}}).json, kDecodeFailure);

  box.on("POST", "/v1/me/mcp/servers/*",
         FakeBox::json(200, R"({"data":{"credential":null,"tools":3,"ok":false,"x":1}})"));
  // As a plain segment, ".." could be resolved away as a parent directory, so its dots are escaped
  // as %2E%2E. The reply also shows the defaults: tool_list [] and error null.
  EXPECT_EQ(call("mcp_test_own_server", {{"name", ".."}}).json,
            R"({"ok":false,"tools":3,"tool_list":[],"error":null,"credential":null})");
  auto test = box.requests().back();
  EXPECT_EQ(test.target, "/v1/me/mcp/servers/%2E%2E/test");
  EXPECT_EQ(test.body, "");
  EXPECT_FALSE(test.header("content-type"));
  // 3.0 is a floating-point number in JSON terms, and the tool count takes only integers.
  box.on("POST", "/v1/me/mcp/servers/*", FakeBox::json(200, R"({"data":{"ok":true,"tools":3.0}})"));
  EXPECT_EQ(call("mcp_test_own_server", {{"name", "é"}}).json, kDecodeFailure);
  // The request went out before decoding failed, with é escaped as its two UTF-8 bytes, C3 A9.
  EXPECT_EQ(box.requests().back().target, "/v1/me/mcp/servers/%C3%A9/test");
}

TEST_F(McpCommands, RequestsAndInboundInfo) {
  const std::string request =
      R"({"id":"r","name":"n","url":"u","host":"h","status":"pending","personal_token_intended":false,)"
      R"("requester_user_id":"me","created_at":"c"})";
  // The four keys missing from the input are written as null, not omitted.
  const std::string request_out =
      R"({"id":"r","name":"n","url":"u","host":"h","status":"pending","personal_token_intended":false,)"
      R"("requester_user_id":"me","requester_email":null,"requester_name":null,"server_id":null,)"
      R"("created_at":"c","resolved_at":null})";
  box.on("GET", "/v1/me/mcp/requests", FakeBox::json(200, R"({"data":[]})"));
  // This command returns the bare array, whereas the server list keeps its "data" wrapper.
  EXPECT_EQ(call("mcp_list_requests").json, "[]");
  box.on("GET", "/v1/me/mcp/requests", FakeBox::json(200, R"({"data":[)" + request + "]}"));
  EXPECT_EQ(call("mcp_list_requests").json, "[" + request_out + "]");
  box.on("GET", "/v1/me/mcp/requests", FakeBox::json(200, R"({"data":)" + request + "}"));
  EXPECT_EQ(call("mcp_list_requests").json, kDecodeFailure);

  box.on("POST", "/v1/me/mcp/requests", FakeBox::json(201, R"({"data":)" + request + "}"));
  EXPECT_EQ(call("mcp_create_request", {{"url", " u "}, {"name", "n"}, {"personalTokenIntended", false}}).json,
            request_out);
  // The url is passed on untrimmed, spaces included, and personalTokenIntended is renamed for the
  // box.
  EXPECT_EQ(box.requests().back().body, R"({"name":"n","personal_token_intended":false,"url":" u "})");
  const size_t sent = box.requests().size();
  // The flag has no default: leaving it out or passing null is refused without a request.
  EXPECT_FALSE(call("mcp_create_request", {{"url", "u"}, {"name", "n"}}).ok);
  EXPECT_FALSE(call("mcp_create_request", {{"url", "u"}, {"name", "n"}, {"personalTokenIntended", nullptr}}).ok);
  EXPECT_EQ(box.requests().size(), sent);
  // Here the box's answer lacks personal_token_intended, which is required in replies as well.
  box.on("POST", "/v1/me/mcp/requests",
         FakeBox::json(201, R"({"data":{"id":"r","name":"n","url":"u","host":"h","status":"pending",)"
                            R"("requester_user_id":"me","created_at":"c"}})"));
  EXPECT_EQ(call("mcp_create_request", {{"url", "u"}, {"name", "n"}, {"personalTokenIntended", true}}).json,
            kDecodeFailure);

  // This reply is read from the top level, with no "data" around it, and the unknown "extra" is
  // dropped.
  box.on("GET", "/v1/mcp",
         FakeBox::json(200, R"({"protocol":"mcp","protocol_version":"2025-03-26","transport":"streamable-http",)"
                            R"("streaming":true,"methods":["tools/list","tools/call"],"extra":{}})"));
  EXPECT_EQ(call("mcp_inbound_info").json,
            R"({"protocol":"mcp","protocol_version":"2025-03-26","transport":"streamable-http","streaming":true,)"
            R"("methods":["tools/list","tools/call"]})");
  EXPECT_EQ(box.requests().back().header("authorization"), std::string("Bearer ") + fakebox::kTestToken);
  // Without "streaming" the reply does not decode.
  box.on("GET", "/v1/mcp",
         FakeBox::json(200, R"({"protocol":"mcp","protocol_version":"1","transport":"t","methods":[]})"));
  EXPECT_EQ(call("mcp_inbound_info").json, kDecodeFailure);
}

}  // namespace
}  // namespace tavro::mcp
