// The account commands through the command table against the fake box over loopback HTTP.
#include "account/account_commands.h"

#include <gtest/gtest.h>

#include "fakebox/box_command_env.h"
#include "fakebox/raw_server.h"

namespace tavro::account {
namespace {

using fakebox::BoxCommandTest;
using fakebox::FakeBox;
using fakebox::kDecodeFailure;
using nlohmann::json;
using namespace ::tavro::testing::matchers;

// Left without its closing brace, so that a test can append more keys before closing the object.
// It also omits the name, the limit, the two later timestamps and the two flags that kMeOut shows
// as null or false.
const std::string kMe = R"({"id":"u1","email":"a@b.c","is_active":true,"is_verified":false,"is_platform_admin":false,)"
                        R"("is_tavro_admin":true,"created_at":"2024-01-01T00:00:00Z")";
// Compared as text, so the order of the keys counts as well as their values.
const std::string kMeOut =
    R"({"id":"u1","email":"a@b.c","name":null,"is_active":true,"is_verified":false,"is_platform_admin":false,)"
    R"("is_tavro_admin":true,"custom_rate_limit_per_minute":null,"created_at":"2024-01-01T00:00:00Z",)"
    R"("last_login":null,"totp_enabled":false,"password_set_at":null,"must_set_password":false})";

// Changes the first occurrence only. `from` must occur in `s`: otherwise find gives npos and
// replace throws std::out_of_range.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  return s.replace(s.find(from), from.size(), to);
}
// `n` is pasted in unquoted, so it has to be the text of a JSON number.
std::string with_limit(const std::string& n) {
  return replaced(kMeOut, R"("custom_rate_limit_per_minute":null)", R"("custom_rate_limit_per_minute":)" + n);
}

class AccountCommands : public BoxCommandTest {
 protected:
  // Answers `body` to the next account_get_me and returns the command's answer text.
  std::string me_with(const std::string& body) {
    // Tests call this repeatedly on one path and count on the latest answer replacing the one
    // before.
    box.on("GET", "/v1/me", FakeBox::json(200, body));
    return call("account_get_me").json;
  }
};

TEST_F(AccountCommands, ProfileDecodingIsStrict) {
  // An empty `out` is free to mark failure because a decoded profile is a JSON object and never
  // empty text.
  struct Case {
    std::string body;
    std::string out;  // empty: the decoding failure
  };
  // The rows pair a form that is accepted with a near one that is not. An absent totp_enabled
  // becomes false, but an explicit null fails. The limit may be negative and may reach
  // 9223372036854775807, the largest signed 64-bit value; one more fails, and so do 12.0 and 1e3,
  // although both are whole numbers. A second "id" fails because kMe already holds one, while the
  // unknown "x" may repeat.
  const Case cases[] = {
      {R"({"data":)" + kMe + "}}", kMeOut},
      // The envelope's other keys, objects included, are skipped; so is an unknown key given twice.
      {R"({"meta":{"a":[1,{"b":null}]},"data":)" + kMe + R"(,"x":1,"x":2},"more":null})", kMeOut},
      {R"({"data":)" + kMe + R"(,"totp_enabled":true,"must_set_password":true,"name":"N"}})",
       replaced(replaced(replaced(kMeOut, R"("totp_enabled":false)", R"("totp_enabled":true)"),
                         R"("must_set_password":false)", R"("must_set_password":true)"),
                R"("name":null)", R"("name":"N")")},
      {"  \n{\"data\":" + kMe + ",\"custom_rate_limit_per_minute\":-5}}\r\n ", with_limit("-5")},
      {R"({"data":)" + kMe + R"(,"custom_rate_limit_per_minute":9223372036854775807}})",
       with_limit("9223372036854775807")},
      {R"({"data":)" + kMe + R"(,"totp_enabled":null}})", ""},
      {R"({"data":)" + kMe + R"(,"name":1}})", ""},
      {R"({"data":)" + kMe + R"(,"id":"u2"}})", ""},  // a listed key twice
      {R"({"data":)" + kMe + R"(,"custom_rate_limit_per_minute":12.0}})", ""},
      {R"({"data":)" + kMe + R"(,"custom_rate_limit_per_minute":1e3}})", ""},
      {R"({"data":)" + kMe + R"(,"custom_rate_limit_per_minute":9223372036854775808}})", ""},
      {R"({"data":)" + kMe + R"(,"custom_rate_limit_per_minute":-9223372036854775809}})", ""},
      {R"({"data":)" + kMe + R"(,"is_active":null}})", ""},
      {R"({"data":)" + kMe + R"(,"email":null}})", ""},
      {kMe + "}", ""},  // no envelope
      {R"({"data":null})", ""},
      {R"({"data":)" + kMe + R"(},"data":)" + kMe + "}}", ""},  // data twice
      {R"({"data":)" + kMe + "}} x", ""},                       // trailing characters
      {"", ""},
      {R"({"data":["u1","a@b.c",null,true,false,false,true,null,"c"]})", ""},  // records are objects
  };
  for (const auto& c : cases) {
    // Names the body in a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.body);
    EXPECT_EQ(me_with(c.body), c.out.empty() ? kDecodeFailure : c.out);
  }
}

// The requests recorded by the box are checked by position, so adding or moving a call in the
// first half shifts the indexes below.
TEST_F(AccountCommands, UsageAndLeaderboardQueriesAndDefaults) {
  const std::string usage =
      R"({"data":{"range_days":7,"total_requests":3,"total_tokens":30,"input_tokens":10,"output_tokens":20,)"
      R"("daily":[{"tokens":30,"date":"2024-01-01","requests":3,"input_tokens":10,"output_tokens":20}]}})";
  box.on("GET", "/v1/me/usage", FakeBox::json(200, usage));
  // No argument and a null both leave the query off. Zero is a value like any other and is sent as
  // days=0, so it must not be treated as absent.
  for (json args : {json::object(), json{{"days", nullptr}}, json{{"days", 7}}, json{{"days", 0}}}) {
    auto r = call("account_get_usage", args);
    ASSERT_TRUE(r.ok) << r.json;
  }
  // The fifth request. The answer puts the daily "tokens" last, whatever its place in the box's
  // text, and fills in the absent "models" as an empty list.
  EXPECT_EQ(call("account_get_usage").json,
            R"({"range_days":7,"total_requests":3,"total_tokens":30,"input_tokens":10,"output_tokens":20,)"
            R"("daily":[{"date":"2024-01-01","requests":3,"input_tokens":10,"output_tokens":20,"tokens":30}],)"
            R"("models":[]})");
  auto targets = box.requests();
  // Four calls from the loop and one after it. Being an ASSERT, it stops the test before the
  // indexes below could run past the end.
  ASSERT_EQ(targets.size(), 5u);
  EXPECT_EQ(targets[0].target, "/v1/me/usage");
  EXPECT_EQ(targets[1].target, "/v1/me/usage");
  EXPECT_EQ(targets[2].target, "/v1/me/usage?days=7");
  EXPECT_EQ(targets[3].target, "/v1/me/usage?days=0");
  EXPECT_EQ(targets[0].header("authorization"), std::string("Bearer ") + fakebox::kTestToken);

  // One bad daily element, or no daily at all, fails the whole answer.
  box.on("GET", "/v1/me/usage",
         FakeBox::json(200, R"({"data":{"range_days":7,"total_requests":3,"total_tokens":30,)"
                            R"("input_tokens":10,"output_tokens":20,"daily":[{"date":"d"}]}})"));
  EXPECT_EQ(call("account_get_usage").json, kDecodeFailure);

  // The count is negative and the input and output tokens are absent: the first passes through
  // unchanged, the others become 0.
  box.on("GET", "/v1/me/leaderboard",
         FakeBox::json(200, R"({"data":{"range_days":30,"top_users":[{"user_id":"u","email":"e",)"
                            R"("request_count":-2,"total_tokens":5,"is_you":true}]}})"));
  // 4294967295 is the largest unsigned 32-bit number and must reach the query undiminished; the
  // next test refuses the number after it.
  EXPECT_EQ(call("account_get_leaderboard", {{"days", 4294967295u}}).json,
            R"({"range_days":30,"top_users":[{"user_id":"u","email":"e","request_count":-2,"input_tokens":0,)"
            R"("output_tokens":0,"total_tokens":5,"is_you":true}]})");
  EXPECT_EQ(box.requests().back().target, "/v1/me/leaderboard?days=4294967295");
}

TEST_F(AccountCommands, UnsignedArgumentsAreRefusedBeforeAnyRequest) {
  // Covers a sign, a fraction, a string, a whole number written as a float, the first value beyond
  // 32 bits (4294967296) and an array. 30.0 is refused although it equals 30, so the type of the
  // JSON number matters, not just its value.
  for (json bad : {json(-1), json(2.5), json("30"), json(30.0), json(4294967296u), json::array()}) {
    auto r = call("account_get_leaderboard", {{"days", bad}});
    EXPECT_FALSE(r.ok);
    // rfind from position 0 matches at the very start or not at all, which makes this a prefix
    // test. The reason after the colon is left open.
    EXPECT_EQ(r.json.rfind("\"invalid args `days` for command `account_get_leaderboard`: ", 0), 0u) << r.json;
  }
  // Counts connections rather than requests, so even opening one before the arguments are checked
  // would fail here.
  EXPECT_EQ(box.connections(), 0);
}

TEST_F(AccountCommands, ApiKeys) {
  box.on("GET", "/v1/me/api-keys", FakeBox::json(200, R"({"data":[]})"));
  EXPECT_EQ(call("account_list_api_keys").json, "[]");
  box.on("GET", "/v1/me/api-keys",
         FakeBox::json(200, R"({"data":[{"prefix":"tv_ab","id":"k1","user_id":"u","name":"n","is_active":true,)"
                            R"("created_at":"c"}]})"));
  // "prefix" comes first from the box but fourth in the answer, and the two absent times are
  // written as null.
  EXPECT_EQ(call("account_list_api_keys").json,
            R"([{"id":"k1","user_id":"u","name":"n","prefix":"tv_ab","is_active":true,"created_at":"c",)"
            R"("expires_at":null,"last_used_at":null}])");

  // Open-ended like kMe: one answer below adds full_api_key before the closing brace, the other
  // closes it at once.
  const std::string created =
      R"({"id":"k2","user_id":"u","name":"n","prefix":"tv_cd","is_active":true,"created_at":"c",)"
      R"("expires_at":"e","last_used_at":null)";
  box.on("POST", "/v1/me/api-keys",
         FakeBox::json(201, R"({"data":)" + created + R"(,"full_api_key":"tv_cd_SECRET"}})"));
  EXPECT_EQ(call("account_create_api_key", {{"name", "n"}, {"expiresAt", ""}}).json,
            created + R"(,"full_api_key":"tv_cd_SECRET"})");
  // The argument expiresAt travels as expires_at. An empty string is still a value and is sent.
  EXPECT_EQ(box.requests().back().body, R"({"expires_at":"","name":"n"})");
  EXPECT_EQ(box.requests().back().header("content-type"), "application/json");
  // A null expiry, by contrast, drops the key from the body altogether. The name of one blank is
  // passed on untrimmed and is not refused on this side.
  ASSERT_TRUE(call("account_create_api_key", {{"name", " "}, {"expiresAt", nullptr}}).ok);
  EXPECT_EQ(box.requests().back().body, R"({"name":" "})");

  // The key exists on the box, but an answer without it fails.
  box.on("POST", "/v1/me/api-keys", FakeBox::json(201, R"({"data":)" + created + "}}"));
  // The record alone is complete and would pass in a list; only the absent full_api_key makes the
  // creation fail.
  EXPECT_EQ(call("account_create_api_key", {{"name", "n"}}).json, kDecodeFailure);
}

TEST_F(AccountCommands, PathArgumentsStayOneSegment) {
  box.on("DELETE", "/v1/me/api-keys/*", FakeBox::text(204, ""));
  // Each id must come out as a single path segment. A slash inside it would otherwise address a
  // different path, and "." or ".." could be resolved away as path steps, so those two are escaped
  // while the dot in "a.b_c~d" stays. An id that already looks escaped is escaped again, "%2F" to
  // "%252F", so that decoding it once gives back the original id.
  const std::pair<std::string, std::string> cases[] = {
      {"a/b", "a%2Fb"}, {"x y?z#w", "x%20y%3Fz%23w"}, {"..", "%2E%2E"},       {".", "%2E"},
      {"é", "%C3%A9"},  {"my-key-2", "my-key-2"},     {"a.b_c~d", "a.b_c~d"}, {"%2F", "%252F"},
  };
  for (const auto& [id, segment] : cases) {
    EXPECT_EQ(call("account_revoke_api_key", {{"keyId", id}}).json, "null");
    // Compares the target as the box received it, still escaped; a decoded path would hide the
    // difference between "a/b" and "a%2Fb".
    EXPECT_EQ(box.requests().back().target, "/v1/me/api-keys/" + segment);
  }
}

TEST_F(AccountCommands, StatusMapping) {
  // The table of statuses is shared test data, and each row brings the body to send along with the
  // code and message expected from it.
  for (const auto& [status, body, code, message] : fakebox::kErrorStatuses) {
    box.on("DELETE", "/v1/me/api-keys/k", FakeBox::text(status, body));
    EXPECT_THAT(call("account_revoke_api_key", {{"keyId", "k"}}), FailsWith(code, message)) << status;
  }
  // Any 2xx revokes, body unread.
  box.on("DELETE", "/v1/me/api-keys/k", FakeBox::json(200, "not json"));
  // Revoking answers null on success, so there is nothing to decode and a body that is not JSON
  // does no harm.
  EXPECT_EQ(call("account_revoke_api_key", {{"keyId", "k"}}).json, "null");
  // A wrapped answer with an empty 204 is no record.
  box.on("GET", "/v1/me", FakeBox::text(204, ""));
  // The profile does need a body, so here success without one ends as a decoding failure.
  EXPECT_EQ(call("account_get_me").json, kDecodeFailure);
}

TEST_F(AccountCommands, AuthenticatorEnrolment) {
  // Unlike the profile, this answer has no "data" envelope. The unknown key is skipped and the
  // secret is written first.
  box.on("POST", "/v1/me/totp/enroll",
         FakeBox::json(200, R"({"otpauth_uri":"otpauth://totp/x?secret=S","extra":1,"secret":"S"})"));
  EXPECT_EQ(call("totp_enroll").json, R"({"secret":"S","otpauth_uri":"otpauth://totp/x?secret=S"})");
  auto sent = box.requests().back();
  EXPECT_EQ(sent.body, "");
  // The dereference in the message is evaluated only when the expectation fails, which is exactly
  // when the header is present.
  EXPECT_FALSE(sent.header("content-type")) << *sent.header("content-type");

  const std::string prefix = "Failed to parse response: ";
  // The columns count from 1 and show where reading stopped. In the duplicate row the second
  // "secret" ends at column 22; in the trailing row the object closes at 32 and the stray x stands
  // at 34. The enveloped row is 41 characters long, and the missing field is reported at its end,
  // because "data" is only an unknown key here. Changing a body therefore means recounting its
  // column.
  const std::pair<std::string, std::string> faults[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"<html>", "expected value at line 1 column 1"},
      {"null", "invalid type: null, expected struct TotpEnrollment at line 1 column 4"},
      {R"("s")", "invalid type: string \"s\", expected struct TotpEnrollment at line 1 column 3"},
      {R"({"data":{"secret":"S","otpauth_uri":"u"}})", "missing field `secret` at line 1 column 41"},
      {R"({"secret":"S","secret":"T","otpauth_uri":"u"})", "duplicate field `secret` at line 1 column 22"},
      {R"({"secret":"S","otpauth_uri":"u"} x)", "trailing characters at line 1 column 34"},
  };
  for (const auto& [body, text] : faults) {
    box.on("POST", "/v1/me/totp/enroll", FakeBox::json(200, body));
    auto r = call("totp_enroll");
    EXPECT_THAT(r, FailsWith("upstream_error", prefix + text)) << body;
  }

  box.on("POST", "/v1/me/totp/confirm", FakeBox::json(200, R"({"recovery_codes":[]})"));
  // The blanks around the code are sent as typed; the body below shows them untouched.
  EXPECT_EQ(call("totp_confirm", {{"code", " 123456 "}}).json, R"({"recovery_codes":[]})");
  EXPECT_EQ(box.requests().back().body, R"({"code":" 123456 "})");
  box.on("POST", "/v1/me/totp/confirm", FakeBox::json(200, R"({"recovery_codes":["a",1]})"));
  // Only the start of the message is compared, which leaves out what follows the offending value.
  EXPECT_THAT(call("totp_confirm", {{"code", "1"}}),
              FailsWith("upstream_error", StartsWith("Failed to parse response: invalid type: integer `1`")));
  box.on("POST", "/v1/me/totp/confirm", FakeBox::text(409, "already enrolled"));
  // The box's own text becomes the message in both cases, but the code differs: 409 falls under
  // upstream_error, whereas 400 has bad_request to itself below.
  EXPECT_THAT(call("totp_confirm", {{"code", "1"}}), FailsWith("upstream_error", "already enrolled"));
  box.on("POST", "/v1/me/totp/confirm", FakeBox::text(400, "wrong code"));
  EXPECT_THAT(call("totp_confirm", {{"code", "1"}}), FailsWith("bad_request", "wrong code"));
}

TEST_F(AccountCommands, SlowBoxGivesClearErrors) {
  // Headers later than the client's wait: a transport failure.
  shorten_client_wait(std::chrono::milliseconds(300));
  fakebox::Reply late = FakeBox::json(200, R"({"data":{}})");
  // 17 seconds against a wait of 300 milliseconds leaves a wide margin, so a slow machine cannot
  // let the head arrive in time.
  late.head_delay = std::chrono::seconds(17);  // cut short when the box stops
  box.on("GET", "/v1/me", late);
  auto head = call("account_get_me");
  EXPECT_THAT(head, FailsWith("network_error", StartsWith("Request failed: ")));

  // A 2xx body that stops: "Failed to parse response: " with the client's reason.
  box.on("GET", "/v1/me/api-keys", FakeBox::sse({{R"({"data":[)"}}, fakebox::Reply::End::Stall));
  // Here the head has arrived with a success status before the stall, so the fault counts as an
  // unreadable answer and not as a network error. The shortened wait set above still applies.
  auto body = call("account_list_api_keys");
  EXPECT_THAT(body, FailsWith("upstream_error", StartsWith("Failed to parse response: ")));
}

}  // namespace
}  // namespace tavro::account
