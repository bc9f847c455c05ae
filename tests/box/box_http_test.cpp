// The box HTTP core against the fake box over real HTTP and TLS.
#include "box/box_http.h"

#include <gtest/gtest.h>

#include "box/base_url.h"
#include "box/box_commands.h"
#include "box/box_store.h"
#include "box_test_env.h"
#include "core/text.h"
#include "fakebox/fake_box.h"
#include "fakebox/raw_server.h"

namespace tavro::box {
namespace {

using fakebox::FakeBox;
using namespace ::tavro::testing::matchers;
using testing::BoxStoreTest;

// Makes pins that differ from a certificate's fingerprint in letter case only. The cast keeps
// toupper defined for negative char values.
std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Echo {
  std::string id;
};
// Ties the JSON key "id" to the field and makes it required. The argument carries no data; its
// type selects this overload.
constexpr auto describe(std::type_identity<Echo>) {
  return fields::table<Echo>("Echo", strict::Form::ObjectOrArray, fields::required("id", &Echo::id));
}

// Sends record calls to a fake box that has been made the active one.
class BoxHttpTest : public BoxStoreTest {
 protected:
  Result<Echo, CommandError> get_echo(const std::string& path = "/v1/echo") {
    return box_call<Echo>(*store, BoxCall{.path = path}, data_record<Echo>());
  }
  // The scheme is the part of the box's URL before the first colon, so TLS and plain boxes share
  // this helper. The session is set after the save because saving a different box signs out.
  void activate(const FakeBox& box, std::optional<std::string> pin) {
    store->save(testing::record("127.0.0.1", box.port(), box.url().substr(0, box.url().find(':')), std::move(pin)));
    session->has_session = true;
  }
};

// With a pin, the fingerprint replaces the usual checks: a certificate with the wrong name or an
// expired date is accepted if it matches, and a good one is refused if it does not.
TEST_F(BoxHttpTest, PinnedClientAcceptsOnlyThePinnedCertificate) {
  for (auto cert : {fakebox::good_cert(), fakebox::wrong_name_cert(), fakebox::expired_cert()}) {
    FakeBox box({.tls = true, .cert = cert});
    // The keys around "data" are there to show that unknown envelope fields are ignored.
    box.on("GET", "/v1/echo", FakeBox::json(200, R"({"meta":1,"data":{"id":"x"},"more":[null]})"));
    activate(box, upper(cert.sha256_hex));  // stored upper-case, compared ignoring case
    auto ok = get_echo();
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(ok->id, "x");
    EXPECT_EQ(box.requests().at(0).header("authorization"), "Bearer tok-123");

    // Same box, another pin: the handshake is refused and nothing reaches the route.
    restart();
    std::string other = fakebox::make_cert().sha256_hex;
    // Host and port are unchanged, so this is still the same box and the session survives the new
    // pin.
    store->save(testing::record("127.0.0.1", box.port(), "https", other));
    auto bad = get_echo();
    ASSERT_FALSE(bad);
    EXPECT_THAT(bad, FailsWith("network_error",
                               AllOf(StartsWith("Request failed: error sending request for url (https://127.0.0.1:"),
                                     HasSubstr("pinned cert mismatch"))));
    // The count stays at the one request from before: the refusal comes in the handshake, before
    // the bearer token could be sent.
    EXPECT_EQ(box.requests().size(), 1u);
  }
}

TEST_F(BoxHttpTest, UnpinnedHttpsGetsStandardVerification) {
  FakeBox box({.tls = true});
  box.on("GET", "/v1/echo", FakeBox::json(200, R"({"data":{"id":"x"}})"));
  activate(box, std::nullopt);
  auto r = get_echo();
  ASSERT_FALSE(r);
  EXPECT_THAT(r, FailsWith("network_error", _));
  EXPECT_TRUE(box.requests().empty());
  // "HTTPS" in capitals is not the pinned scheme: the standard client refuses the self-signed box.
  restart();
  // The pin is correct here, yet the call fails: pinning applies only to the exact lower-case
  // scheme.
  store->save(testing::record("127.0.0.1", box.port(), "HTTPS", box.cert().sha256_hex));
  EXPECT_FALSE(get_echo());
}

// A success status is not enough for a record call. An empty body, a missing envelope, a repeated
// "data" key, null data and text after the JSON all give the same parse error.
TEST_F(BoxHttpTest, StatusMapping) {
  FakeBox box;
  activate(box, std::nullopt);
  // Successes that are no record, then the shared non-2xx table.
  std::vector<fakebox::ErrorStatus> cases = {
      {204, "", "upstream_error", "Failed to parse response: error decoding response body"},
      {200, R"({"id":"x"})", "upstream_error", "Failed to parse response: error decoding response body"},
      {200, R"({"data":{"id":"x"},"data":{"id":"y"}})", "upstream_error",
       "Failed to parse response: error decoding response body"},
      {200, R"({"data":null})", "upstream_error", "Failed to parse response: error decoding response body"},
      {200, R"({"data":{"id":"x"}} x)", "upstream_error", "Failed to parse response: error decoding response body"},
  };
  cases.insert(cases.end(), fakebox::kErrorStatuses.begin(), fakebox::kErrorStatuses.end());
  for (const auto& c : cases) {
    box.on("GET", "/v1/echo", FakeBox::json(c.status, c.body));
    auto r = get_echo();
    ASSERT_FALSE(r) << c.status;
    EXPECT_THAT(r, FailsWith(c.code, c.message)) << c.status << " " << c.body;
  }
  // The 204 that failed above as a record is a success here, since this call expects no body.
  box.on("DELETE", "/v1/echo", FakeBox::json(204, ""));
  EXPECT_TRUE(box_call_no_content(*store, BoxCall{.method = "DELETE", .path = "/v1/echo"}));
}

TEST_F(BoxHttpTest, NoSessionMeansUnauthorizedWithoutAnyConnection) {
  FakeBox box;
  activate(box, std::nullopt);
  session->has_session = false;
  auto r = get_echo();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CommandError::auth_required());
  // Counts connections, not requests, so even a connect that sent nothing would show. The session
  // is checked before the network is touched.
  EXPECT_EQ(box.connections(), 0);
}

// Unencoded, the dots would climb out of /v1/items/ to /me, and "?" and "#" would start a query
// and a fragment. Encoding the slashes as %2F keeps it all in one segment; the dots can then stay.
TEST_F(BoxHttpTest, PathSegmentsStayInTheirSegment) {
  FakeBox box;
  box.on("GET", "/v1/items/*", FakeBox::json(200, R"({"data":{"id":"x"}})"));
  activate(box, std::nullopt);
  ASSERT_TRUE(get_echo("/v1/items/" + encode_path_segment("../../me?x#f")));
  EXPECT_EQ(box.requests().at(0).target, "/v1/items/..%2F..%2Fme%3Fx%23f");
}

// The version can be asked for before sign-in, and no authorization header is sent. Only
// "enforcement" is required; the other three fields turn null when absent.
TEST_F(BoxHttpTest, VersionWorksWithoutASession) {
  FakeBox box;
  box.on("GET", "/v1/meta/version", FakeBox::json(200, R"({"data":{"enforcement":"warn","x":1},"y":2})"));
  activate(box, std::nullopt);
  session->has_session = false;
  auto v = box_meta_version(*store);
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(to_json(*v).dump(),
            R"({"backend_version":null,"os_version":null,"min_app_version":null,"enforcement":"warn"})");
  EXPECT_FALSE(box.requests().at(0).header("authorization"));

  // Missing fields, no envelope, and the envelope or the version as arrays: both are
  // JSON objects only.
  for (std::string body : {R"({"data":{"backend_version":"1"}})", R"({"enforcement":"warn"})",
                           R"([{"enforcement":"warn"}])", R"({"data":[null,null,null,"warn"]})"}) {
    box.on("GET", "/v1/meta/version", FakeBox::json(200, body));
    EXPECT_THAT(box_meta_version(*store),
                tavro::testing::FailsWith("upstream_error", "Failed to parse response: error decoding response body"))
        << body;
  }
  // With an empty error body the message falls back to the status itself.
  box.on("GET", "/v1/meta/version", FakeBox::json(401, ""));
  EXPECT_EQ(box_meta_version(*store).error(), (CommandError{"unauthorized", "HTTP 401"}));
}

TEST_F(BoxHttpTest, HostTextsThatAreNoHostNamesNeverReachAUrl) {
  BoxRecord r = testing::record("a@b", 1);
  store->save(r);
  session->has_session = true;
  // Each byte is percent-encoded, letters too: a is 61, @ is 40 and b is 62. The "@" therefore
  // cannot split the text into user and host, and the request fails while being built.
  EXPECT_EQ(box_base_url(*store), "http://%61%40%62:1");
  auto e = get_echo();
  EXPECT_THAT(e, FailsWith("network_error", StartsWith("Request failed: builder error")));
}

}  // namespace
}  // namespace tavro::box
