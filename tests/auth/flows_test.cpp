/*
 * Runs the auth commands against a scripted HTTP server and checks both ends: the request that
 * went out, and the result, error or stored session that came back. A typical test scripts an
 * answer for a path, calls a command on an AuthState pointed at that server, then reads the
 * recorded requests. The state has a current and a locked session slot, and several tests watch
 * which slot a command touches and whether the session file changes. The clock stands still unless
 * a test moves it, so expiry times can be compared exactly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "auth/commands.h"
#include "auth/session_file.h"
#include "auth_testing.h"
#include "box/box_store.h"
#include "fakebox/fake_box.h"
#include "platform/sign_in_window.h"
#include "platform/user_presence.h"

namespace tavro::auth::testing {
namespace {

using namespace ::tavro::testing::matchers;

namespace fs = std::filesystem;
using fakebox::FakeBox;
using nlohmann::json;

// A complete sign-in answer, shared by the tests. Their failing rows leave out or distort single
// fields of this shape to show which ones are required; a null name is allowed.
const char* kSession =
    R"({"access_token":"at","refresh_token":"rt","token_type":"Bearer","expires_in":600,"user":{"id":"u1","email":"a@x","name":null}})";

CommandError net(std::string m) { return CommandError::network(std::move(m)); }

class Flows : public ::testing::Test {
 protected:
  // The session file has one path for the whole process, so a session saved by one test must not
  // be found by the next.
  void SetUp() override { fs::remove(session_path()); }
  std::shared_ptr<AuthState> st_for(const std::string& url) { return h.state(false, std::nullopt, 450, url); }
  std::shared_ptr<AuthState> st() { return st_for(box.url()); }
  void script(const std::string& method, const std::string& path, int status, std::string body) {
    box.on(method, path, FakeBox::json(status, std::move(body)));
  }
  const fakebox::Recorded& only_request() {
    reqs = box.requests();
    EXPECT_EQ(reqs.size(), 1u);
    return reqs.at(0);
  }
  Harness h;
  FakeBox box;
  std::vector<fakebox::Recorded> reqs;
};

TEST_F(Flows, PasswordSignInStatusTable) {
  struct Case {
    int status;
    std::string body;
    std::optional<CommandError> error;
    std::string kind;  // "session", "mfa_required" when no error
  };
  // The second row carries both answer forms at once: pre_auth_token wins and the tokens beside it
  // are not used. The third row lacks token_type and the fourth has expires_in as a string; both
  // are refused as a whole, not filled with defaults. Status 201 fails even with a perfect body.
  const std::vector<Case> cases = {
      {200, kSession, {}, "session"},
      {200,
       R"({"pre_auth_token":"p","expires_in":300,"access_token":"a","refresh_token":"r","token_type":"B","user":{"id":"i","email":"e"}})",
       {},
       "mfa_required"},
      {200, R"({"access_token":"a","refresh_token":"r","expires_in":5,"user":{"id":"i","email":"e"}})",
       net("Invalid response format from server"), ""},
      {200,
       R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":"5","user":{"id":"i","email":"e"}})",
       net("Invalid response format from server"), ""},
      {401, "{}", CommandError{"invalid_credentials", "Invalid email or password."}, ""},
      {429, "", CommandError{"rate_limited", "Rate limit exceeded. Please try again later."}, ""},
      {201, kSession, net("Unexpected status code: 201"), ""},
      {204, "", net("Unexpected status code: 204"), ""},
  };
  for (const auto& c : cases) {
    // A server for each row keeps the count at exactly one request, so sent[0] surely belongs to
    // this row.
    FakeBox b;
    b.on("POST", "/v1/auth/password/verify", FakeBox::json(c.status, c.body));
    auto s = st_for(b.url());
    auto r = auth_password_login(*s, "a@x", "pw");
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.body);
    auto sent = b.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"email":"a@x","password":"pw"})");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    EXPECT_FALSE(sent[0].header("authorization"));
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.error);
      EXPECT_FALSE(auth_current(*s));
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error().message;
    auto j = to_json(r.value());
    EXPECT_EQ(j["kind"], c.kind);
    // Only a full session fills the current slot. After an MFA answer the user is still signed out
    // until the second step succeeds.
    EXPECT_EQ(auth_current(*s).has_value(), c.kind == "session");
    if (c.kind == "mfa_required") {
      EXPECT_EQ(j.dump(), R"({"kind":"mfa_required","pre_auth_token":"p","expires_in":300})");
    }
  }
  // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
  // fails and the transport error can be told from a bad status.
  auto gone = st_for("http://127.0.0.1:1");
  EXPECT_EQ(auth_password_login(*gone, "a", "b").error(), net("Failed to connect to authentication server"));
}

TEST_F(Flows, MustSetPasswordOnlyInTheSignInAnswer) {
  script(
      "POST", "/v1/auth/password/verify", 200,
      R"({"access_token":"at","refresh_token":"rt","token_type":"B","expires_in":600,"must_set_password":true,"user":{"id":"u","email":"e"}})");
  auto s = st();
  s->lock()->locked = sample_session(1, "start");
  auto r = auth_password_login(*s, "e", "pw");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r.value().session.must_set_password);
  EXPECT_EQ(r.value().session.expires_in, 600u);
  EXPECT_FALSE(r.value().session.user.name);
  // The flag belongs to the one sign-in answer. It is not kept with the session, so asking for the
  // current session later reports false.
  EXPECT_FALSE(auth_current(*s)->must_set_password);
  EXPECT_EQ(s->lock()->locked, sample_session(1, "start"));  // a sign-in leaves the locked slot alone
  auto saved = load_session_file(h.protector.get());
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->access_token, "at");
  // The relative lifetime is stored as an absolute time taken from the fake clock: 1,700,000,000 +
  // 600 = 1,700,000,600.
  EXPECT_EQ(saved->expires_at_unix, static_cast<std::uint64_t>(h.clock->wall_seconds()) + 600);
}

TEST_F(Flows, ClockBeforeEpochStoresNothing) {
  script("POST", "/v1/auth/password/verify", 200, kSession);
  auto s = st();
  // Ten seconds before 1970 cannot be expressed as an unsigned expiry time. The sign-in must fail
  // although the server accepted it, and no session may be left in the current slot.
  h.clock->set_wall(-10);
  auto r = auth_password_login(*s, "e", "pw");
  EXPECT_THAT(r, FailsWith(_, StartsWith("Clock error: ")));
  EXPECT_FALSE(s->lock()->current);
}

TEST_F(Flows, AuthenticatorBodiesAndStatuses) {
  struct Case {
    std::optional<std::string> code, recovery;
    std::string body;
  };
  // An absent option is left out of the body, while an empty string is sent as it is. When both a
  // code and a recovery code are given, both go out; the command does not choose between them. The
  // keys appear in alphabetical order, and the comparison relies on that.
  const std::vector<Case> bodies = {
      {"123456", std::nullopt, R"({"code":"123456","pre_auth_token":"pre"})"},
      {std::nullopt, "rec-1", R"({"pre_auth_token":"pre","recovery_code":"rec-1"})"},
      {"1", "r", R"({"code":"1","pre_auth_token":"pre","recovery_code":"r"})"},
      {std::nullopt, std::nullopt, R"({"pre_auth_token":"pre"})"},
      {"", std::nullopt, R"({"code":"","pre_auth_token":"pre"})"},
  };
  script("POST", "/v1/auth/totp/verify", 200, kSession);
  auto s = st();
  for (const auto& c : bodies) {
    auto r = auth_totp_verify(*s, "pre", c.code, c.recovery);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.value().must_set_password);
    EXPECT_EQ(box.requests().back().body, c.body);
  }
  const std::vector<std::pair<int, CommandError>> statuses = {
      {401, {"invalid_code", "Incorrect code."}},
      {429, {"rate_limited", "Rate limit exceeded. Please try again later."}},
      {500, net("Unexpected status code: 500")},
  };
  for (const auto& [status, want] : statuses) {
    // Scripting a path again replaces its earlier answer, so one server and one state serve the
    // whole table.
    script("POST", "/v1/auth/totp/verify", status, "{}");
    EXPECT_EQ(auth_totp_verify(*s, "pre", "1", std::nullopt).error(), want);
  }
  // The MFA form is not an answer here.
  script("POST", "/v1/auth/totp/verify", 200, R"({"pre_auth_token":"p","expires_in":3})");
  EXPECT_EQ(auth_totp_verify(*s, "pre", "1", std::nullopt).error(), net("Invalid response format from server"));
}

TEST_F(Flows, EmailCodes) {
  auto s = st();
  // 404 and 500 count as success just like 200, so the caller does not learn from the result
  // whether the address is known. Of the statuses tried here, only 429 comes back as an error.
  for (int status : {200, 404, 500}) {
    script("POST", "/v1/auth/otp/request", status, "{}");
    EXPECT_TRUE(auth_request_otp(*s, "a@x").ok()) << status;
  }
  EXPECT_EQ(box.requests().back().body, R"({"email":"a@x"})");
  script("POST", "/v1/auth/otp/request", 429, "");
  EXPECT_THAT(auth_request_otp(*s, "a@x"), FailsWith("rate_limited", _));

  script("POST", "/v1/auth/otp/verify", 200, kSession);
  auto ok = auth_verify_otp(*s, "a@x", "123456");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(box.requests().back().body, R"({"code":"123456","email":"a@x"})");
  EXPECT_EQ(to_json(ok.value())["kind"], "session");
  // The fourth row is the MFA form, which password sign-in accepts but an email code does not. The
  // last row has all the token fields but no user, and is refused too.
  const std::vector<std::tuple<int, std::string, CommandError>> cases = {
      {401, "", {"invalid_or_expired_code", "Invalid or expired code."}},
      {429, "", {"rate_limited", "Rate limit exceeded. Please try again later."}},
      {204, "", net("Unexpected status code: 204")},
      {200, R"({"pre_auth_token":"p","expires_in":3})", net("Invalid response format from server")},
      {200, R"({"access_token":"a","refresh_token":"r","token_type":"B","expires_in":3})",
       net("Invalid response format from server")},
  };
  for (const auto& [status, body, want] : cases) {
    script("POST", "/v1/auth/otp/verify", status, body);
    EXPECT_EQ(auth_verify_otp(*s, "a@x", "1").error(), want) << status << body;
  }
  auto gone = st_for("http://127.0.0.1:1");
  // A failed connection is reported, unlike the 404 and 500 answers above.
  EXPECT_EQ(auth_request_otp(*gone, "a").error(), net("Failed to connect to authentication server"));
}

TEST_F(Flows, IdentifyLabels) {
  // A missing or null label gets the default text, but an empty one is kept as it is. next is
  // compared with its exact case, so "Provider" counts as unknown and leads to the password form,
  // where the label is dropped. A 404 leads there as well, whatever its body holds.
  const std::vector<std::tuple<int, std::string, std::string>> cases = {
      {200, R"({"next":"provider"})", R"({"next":"provider","label":"Microsoft Entra ID"})"},
      {200, R"({"next":"provider","label":null})", R"({"next":"provider","label":"Microsoft Entra ID"})"},
      {200, R"({"next":"provider","label":""})", R"({"next":"provider","label":""})"},
      {200, R"({"next":"provider","label":"Provider"})", R"({"next":"provider","label":"Provider"})"},
      {200, R"({"next":"Provider","label":"X"})", R"({"next":"password"})"},
      {200, R"({"next":"password"})", R"({"next":"password"})"},
      {404, "whatever", R"({"next":"password"})"},
  };
  auto s = st();
  for (const auto& [status, body, want] : cases) {
    script("POST", "/v1/auth/identify", status, body);
    auto r = auth_identify(*s, " A@x ");
    ASSERT_TRUE(r.ok()) << body;
    EXPECT_EQ(to_json(r.value()).dump(), want) << body;
  }
  // The address went out with its spaces and capital letter; nothing trims or lowers it on the
  // way.
  EXPECT_EQ(box.requests().back().body, R"({"email":" A@x "})");
  // The last two bodies are valid JSON that a lenient reader would accept: one repeats a key,
  // where keeping the last would give "b", and one is an array, where the values could be taken by
  // position. Both must be refused.
  for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
           {200, "{}"}, {200, R"({"next":1})"}, {200, R"({"next":"a","next":"b"})"}, {200, R"(["provider","X"])"}}) {
    script("POST", "/v1/auth/identify", status, body);
    EXPECT_EQ(auth_identify(*s, "a").error(), net("Invalid response format from server")) << body;
  }
  script("POST", "/v1/auth/identify", 201, "{}");
  EXPECT_EQ(auth_identify(*s, "a").error(), net("Could not check that email."));
}

TEST_F(Flows, CapabilitiesAreAPlainBoxCall) {
  // The store takes its address from this variable because no box is saved. The variable applies
  // to the whole process, so it is unset at the end to keep it away from later tests.
  setenv("TAVRO_BOX_URL", box.url().c_str(), 1);
  auto store = box::BoxStore::create();  // no box saved, no session at all
  script("GET", "/v1/auth/capabilities", 200, R"({"password":true,"otp":false,"totp":true})");
  auto r = auth_capabilities(*store);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(to_json(r.value()).dump(), R"({"password":true,"otp":false,"totp":true,"password_min_length":8})");
  EXPECT_FALSE(box.requests().back().header("authorization"));
  // The default of 8 stands in only for a missing field, as in the answer above. An explicit null
  // is a parse error.
  script("GET", "/v1/auth/capabilities", 200,
         R"({"password":true,"otp":false,"totp":true,"password_min_length":null})");
  EXPECT_EQ(auth_capabilities(*store).error(),
            CommandError::upstream("Failed to parse response: error decoding response body"));
  script("GET", "/v1/auth/capabilities", 503, "");
  EXPECT_EQ(auth_capabilities(*store).error(), CommandError::upstream("HTTP 503"));
  unsetenv("TAVRO_BOX_URL");
}

// Notes each address it is asked to open and replies with answer. A test can thus see which
// addresses got through, and can also play a window that fails to open.
class RecordingWindows final : public platform::SignInWindows {
 public:
  bool open(const std::string& url) override {
    opened.push_back(url);
    return answer;
  }
  std::vector<std::string> opened;
  bool answer = true;
};

TEST_F(Flows, DirectoryStart) {
  RecordingWindows windows;
  auto s = st();
  script("POST", "/v1/auth/oidc/start", 200, R"({"url":"https://idp.example/authorize?x=1","ticket":"t-1","extra":0})");
  auto r = auth_directory_start(*s, &windows, "a@x");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().ticket, "t-1");
  EXPECT_EQ(box.requests().back().body, R"({"client":"app","email":"a@x"})");
  ASSERT_EQ(windows.opened.size(), 1u);
  EXPECT_EQ(windows.opened[0], "https://idp.example/authorize?x=1");

  const CommandError cannot_open = net("Could not open Microsoft sign-in.");
  // The first four rows fail on the status or on the shape of the answer, the last three on the
  // address: one is not a URL, the others use the javascript and file schemes. The row with
  // alert(1) needs the delimiter j, because its text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string.
  const std::vector<std::tuple<int, std::string, CommandError>> cases = {
      {500, "{}", net("Could not start Microsoft sign-in.")},
      {200, R"({"url":"https://idp/"})", net("Invalid response format from server")},
      {200, R"({"url":3,"ticket":"t"})", net("Invalid response format from server")},
      {200, R"(["https://idp/","t"])", net("Invalid response format from server")},
      {200, R"({"url":"not a url","ticket":"t"})", cannot_open},
      {200, R"j({"url":"javascript:alert(1)","ticket":"t"})j", cannot_open},
      {200, R"({"url":"file:///etc/passwd","ticket":"t"})", cannot_open},
  };
  for (const auto& [status, body, want] : cases) {
    script("POST", "/v1/auth/oidc/start", status, body);
    EXPECT_EQ(auth_directory_start(*s, &windows, "a@x").error(), want) << body;
  }
  EXPECT_EQ(windows.opened.size(), 1u);  // refused addresses never reach the window
  // From here the window itself reports failure, which gives the caller the same error as a
  // refused address.
  windows.answer = false;
  script("POST", "/v1/auth/oidc/start", 200, R"({"url":"http://idp/","ticket":"t"})");
  EXPECT_EQ(auth_directory_start(*s, &windows, "a@x").error(), cannot_open);
}

TEST_F(Flows, DirectoryPollPendingThenSession) {
  // Polls one and two answer pending, the third a session. The count sits behind a shared pointer
  // so that the handler can be copied and its copies still count together. The stray access_token
  // in the pending answer must not be taken for a sign-in.
  box.on("GET", "/v1/auth/oidc/result", [polls = std::make_shared<std::atomic<int>>(0)](const fakebox::Recorded&) {
    if (++*polls < 3) return FakeBox::json(200, R"({"pending":true,"access_token":"x"})");
    return FakeBox::json(200, kSession);
  });
  auto s = st();
  // The ticket is full of characters that change a query when sent raw: & and # would cut it off,
  // + would read as a space and % would start an escape.
  const std::string ticket = "a&b=c#d e+f/%";
  EXPECT_EQ(auth_directory_poll(*s, ticket).value().dump(), R"({"pending":true})");
  EXPECT_EQ(auth_directory_poll(*s, ticket).value().dump(), R"({"pending":true})");
  EXPECT_FALSE(auth_current(*s));
  auto done = auth_directory_poll(*s, ticket);
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(done.value()["kind"], "session");
  EXPECT_TRUE(auth_current(*s));
  // The ticket arrives intact as the one query pair.
  auto target = box.requests().back().target;
  auto q = target.substr(target.find('?') + 1);
  ASSERT_EQ(q.rfind("ticket=", 0), 0u);
  EXPECT_EQ(q.find('&'), std::string::npos);
  EXPECT_EQ(q.find('#'), std::string::npos);
  EXPECT_EQ(q.find(' '), std::string::npos);
  std::string decoded;
  // Decoding starts at 7, the length of "ticket=". An escape such as %26 is read as hex 26, giving
  // &, and takes three characters: two skipped here and one by the loop. A space may arrive as %20
  // or as +, as both decode to the same ticket.
  for (size_t i = 7; i < q.size(); ++i) {
    if (q[i] == '%') {
      decoded += static_cast<char>(std::stoi(q.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += q[i] == '+' ? ' ' : q[i];
    }
  }
  EXPECT_EQ(decoded, ticket);

  // pending counts only when it is true; false without a session is an invalid answer. The 202 row
  // has a good pending body and still fails, because the status is not 200.
  const std::vector<std::tuple<int, std::string, CommandError>> cases = {
      {200, R"({"pending":false})", net("Invalid response format from server")},
      {200, "not json", net("Invalid response format from server")},
      {200, R"(["p",30])", net("Invalid response format from server")},
      {202, R"({"pending":true})", net("Could not finish Microsoft sign-in.")},
  };
  for (const auto& [status, body, want] : cases) {
    script("GET", "/v1/auth/oidc/result", status, body);
    EXPECT_EQ(auth_directory_poll(*s, "t").error(), want) << body;
  }
  // A directory sign-in can also end in the MFA form, which is then passed on in the same shape
  // that password sign-in gives.
  script("GET", "/v1/auth/oidc/result", 200, R"({"pre_auth_token":"p","expires_in":30})");
  EXPECT_EQ(auth_directory_poll(*s, "t").value().dump(),
            R"({"kind":"mfa_required","pre_auth_token":"p","expires_in":30})");
}

TEST_F(Flows, EnrolmentPeek) {
  auto s = st();
  // This reader is lenient: a field that is missing, or a number where text belongs, becomes an
  // empty string and the call still succeeds.
  const std::vector<std::tuple<int, std::string, std::string>> ok = {
      {200, "{}", R"({"email":"","expires_at":""})"},
      {200, R"({"email":"a@x","expires_at":"2030-01-01T00:00:00Z"})",
       R"({"email":"a@x","expires_at":"2030-01-01T00:00:00Z"})"},
      {200, R"({"email":"a@x","expires_at":5})", R"({"email":"a@x","expires_at":""})"},
  };
  for (const auto& [status, body, want] : ok) {
    script("GET", "/v1/auth/enrolment", status, body);
    auto r = auth_enrolment_peek(*s, "c&d");
    ASSERT_TRUE(r.ok()) << body;
    EXPECT_EQ(to_json(r.value()).dump(), want);
  }
  // The & inside the code is escaped as %26, so it does not start a second query parameter.
  EXPECT_EQ(box.requests().back().target, "/v1/auth/enrolment?code=c%26d");
  const CommandError expired{"invalid_or_expired_code", "Invalid or expired code."};
  // The three rows with status 400 show that the message text decides the error. "code expired"
  // gives the expired-code error, while "Invalid thing" does not, so the word invalid alone is not
  // enough. In the third row message is a number, and the text is taken from error.message
  // instead.
  const std::vector<std::tuple<int, std::string, std::string, std::string>> bad = {
      {500, "{}", "invalid_or_expired_code", "Invalid or expired code."},
      {400, R"({"error":{"message":"code expired"}})", "invalid_or_expired_code", "Invalid or expired code."},
      {400, R"({"message":7,"error":{"message":"nope"}})", "network_error", "nope"},
      {400, R"({"message":"Invalid thing"})", "network_error", "Invalid thing"},
  };
  for (const auto& [status, body, code, message] : bad) {
    script("GET", "/v1/auth/enrolment", status, body);
    EXPECT_EQ(auth_enrolment_peek(*s, "c").error(), (CommandError{code, message})) << body;
  }
  script("GET", "/v1/auth/enrolment", 404, "");
  // An error answer has to be JSON as well: the empty body already fails to parse. Only the start
  // of the message is checked, so the parser's own wording may vary.
  auto empty = auth_enrolment_peek(*s, "c");
  EXPECT_THAT(empty, FailsWith("network_error", StartsWith("Invalid response: ")));
}

TEST_F(Flows, EnrolmentComplete) {
  auto s = st();
  s->lock()->locked = sample_session(1, "start");
  const std::uint64_t now = static_cast<std::uint64_t>(h.clock->wall_seconds());
  struct Ok {
    std::string body;
    std::uint64_t expires_in;
    std::string user;
  };
  // A lifetime that is missing, fractional or negative falls back to 900 seconds, while a whole 60
  // is kept. A user that is null or empty, or whose id is not text, turns into empty strings and a
  // null name, and the enrolment still succeeds.
  const std::vector<Ok> ok = {
      {R"({"access_token":"a","refresh_token":"r","user":{"id":"i","email":"e","name":"N"}})", 900,
       R"({"id":"i","email":"e","name":"N"})"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":1.5,"user":null})", 900,
       R"({"id":"","email":"","name":null})"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":-3,"user":{}})", 900,
       R"({"id":"","email":"","name":null})"},
      {R"({"access_token":"a","refresh_token":"r","expires_in":60,"user":{"id":1}})", 60,
       R"({"id":"","email":"","name":null})"},
  };
  for (const auto& c : ok) {
    script("POST", "/v1/auth/enrolment/complete", 200, c.body);
    auto r = auth_enrolment_complete(*s, "code", "pw");
    ASSERT_TRUE(r.ok()) << c.body;
    EXPECT_EQ(r.value().expires_in, c.expires_in) << c.body;
    EXPECT_EQ(to_json(r.value().user).dump(), c.user);
    // The saved file must carry the fallback as well: for the 900-second rows that is
    // 1,700,000,000 + 900 = 1,700,000,900.
    EXPECT_EQ(load_session_file(h.protector.get())->expires_at_unix, now + c.expires_in);
  }
  EXPECT_EQ(box.requests().back().body, R"({"code":"code","password":"pw"})");
  EXPECT_TRUE(s->lock()->locked);

  // The first three rows have status 200 but lack a required field. A user key must be present
  // even though its value may be null, as above. The message of the 400 row matches both the
  // expired-code and the policy wording, and the expired code takes precedence.
  const std::vector<std::tuple<int, std::string, std::string, std::string>> bad = {
      {200, R"({"refresh_token":"r","user":{}})", "network_error", "Missing access_token"},
      {200, R"({"access_token":"a","user":{}})", "network_error", "Missing refresh_token"},
      {200, R"({"access_token":"a","refresh_token":"r"})", "network_error", "Missing user"},
      {429, "{}", "rate_limited", "Rate limit exceeded. Please try again later."},
      {400, R"({"message":"invalid_or_expired; password does not meet policy"})", "invalid_or_expired_code",
       "Invalid or expired code."},
      {403, R"({"message":"account_unavailable"})", "account_unavailable", "This account is unavailable."},
      {422, R"({"message":"password does not meet policy: too short"})", "password_policy",
       "Password does not meet policy: password does not meet policy: too short"},
      {500, "{}", "network_error", "enrolment failed"},
  };
  for (const auto& [status, body, code, message] : bad) {
    script("POST", "/v1/auth/enrolment/complete", status, body);
    EXPECT_EQ(auth_enrolment_complete(*s, "c", "p").error(), (CommandError{code, message})) << body;
  }
  // With an empty body even a 429 is a parse error, because the body is parsed before the status
  // is mapped. The same status with "{}" gave rate_limited above.
  script("POST", "/v1/auth/enrolment/complete", 429, "");
  EXPECT_THAT(auth_enrolment_complete(*s, "c", "p"), FailsWith(_, StartsWith("Invalid response: ")));
}

TEST_F(Flows, PasswordChange) {
  auto s = st();
  // A locked session does not count as signed in: the command fails before anything is sent.
  s->lock()->locked = sample_session(1, "locked-only");
  EXPECT_EQ(auth_change_password(*s, "a", "b").error(), (CommandError{"not_authenticated", "Not authenticated."}));
  EXPECT_TRUE(box.requests().empty());

  s->lock()->current = sample_session(1, "cur");  // already expired: sent as it is
  // 401 means wrong credentials whatever the body says. A 400 is a policy error only if the text
  // contains "policy" in lower case, so "Policy says no" gets the general message with status and
  // body. A 201 is a failure too.
  const std::vector<std::tuple<int, std::string, CommandError>> bad = {
      {401, "policy", {"invalid_credentials", "Invalid email or password."}},
      {400, "weak: policy says no", {"password_policy", "Password does not meet policy: weak: policy says no"}},
      {400, "Policy says no", net("Password change failed (HTTP 400): Policy says no")},
      {201, "x", net("Password change failed (HTTP 201): x")},
      {500, "", net("Password change failed (HTTP 500): ")},
  };
  for (const auto& [status, body, want] : bad) {
    box.on("POST", "/v1/me/password", FakeBox::text(status, body));
    EXPECT_EQ(auth_change_password(*s, "old", "new").error(), want);
  }
  auto last = box.requests().back();
  EXPECT_EQ(last.header("authorization"), "Bearer access-cur");
  EXPECT_EQ(last.body, R"({"current_password":"old","new_password":"new"})");

  // A file is saved by hand so that its removal can be seen. After a successful change the file,
  // the current slot and the locked slot must all be gone, which leaves the user to sign in again.
  ASSERT_TRUE(save_session_file(sample_session(1), h.protector.get()).ok());
  box.on("POST", "/v1/me/password", FakeBox::text(204, ""));
  ASSERT_TRUE(auth_change_password(*s, "old", "new").ok());
  EXPECT_FALSE(fs::exists(session_path()));
  EXPECT_FALSE(auth_current(*s));
  EXPECT_FALSE(auth_is_locked(*s));
  // The harness has the trace switched on, and still the password change, with its failures,
  // writes no line to the log.
  EXPECT_TRUE(h.log->snapshot().empty());
}

TEST_F(Flows, RemoteLogoutEndsOnlyTheCurrentSession) {
  auto s = st();
  s->lock()->locked = sample_session(1, "locked");
  // With only the locked slot filled there is no session to end, so no request goes out.
  EXPECT_EQ(auth_logout(*s, false).error(), (CommandError{"not_authenticated", "Not authenticated."}));
  EXPECT_TRUE(box.requests().empty());

  // The file is saved once and has to survive both rounds, as does the locked session: a remote
  // logout clears the current slot alone.
  ASSERT_TRUE(save_session_file(sample_session(1), h.protector.get()).ok());
  for (bool all : {false, true}) {
    s->lock()->current = sample_session(1, "cur");
    // The server refuses with 500 on purpose. Logout still succeeds and empties the current slot,
    // so signing out here does not depend on the server's consent.
    box.on("POST", all ? "/v1/auth/logout-all" : "/v1/auth/logout", FakeBox::text(500, "boom"));
    ASSERT_TRUE(auth_logout(*s, all).ok());
    auto last = box.requests().back();
    EXPECT_EQ(last.path, all ? "/v1/auth/logout-all" : "/v1/auth/logout");
    EXPECT_EQ(last.header("authorization"), "Bearer access-cur");
    EXPECT_TRUE(last.body.empty());
    EXPECT_FALSE(auth_current(*s));
    EXPECT_TRUE(auth_is_locked(*s));
    EXPECT_TRUE(fs::exists(session_path()));
  }
  // An unreachable server does not hold up the logout either.
  auto gone = st_for("http://127.0.0.1:1");
  gone->lock()->current = sample_session(1);
  EXPECT_TRUE(auth_logout(*gone, false).ok());
  EXPECT_FALSE(auth_current(*gone));
}

// Checks the wording of each prompt and counts the prompts, so a test can tell a refused check
// from one that was never shown.
class FakePresence final : public platform::UserPresence {
 public:
  explicit FakePresence(bool answer) : answer_(answer) {}
  bool verify(std::string_view caption, std::string_view message) override {
    ++asked;
    EXPECT_EQ(caption, "Unlock Tavro");
    EXPECT_EQ(message, "Use biometric to continue");
    return answer_;
  }
  int asked = 0;

 private:
  bool answer_;
};

TEST_F(Flows, BiometricUnlock) {
  auto s = h.state();
  FakePresence yes(true), no(false);
  // The locked slot is looked at before the prompt: with nothing to unlock the user is not asked,
  // and the count stays at 0.
  EXPECT_EQ(auth_biometric_unlock(*s, &yes).error(), (CommandError{"not_authenticated", "Not authenticated."}));
  EXPECT_EQ(yes.asked, 0);

  const std::uint64_t now = static_cast<std::uint64_t>(h.clock->wall_seconds());
  s->lock()->locked = sample_session(now - 60, "locked");  // expired while closed
  s->lock()->current = sample_session(now + 999, "other");
  EXPECT_EQ(auth_biometric_unlock(*s, &no).error(), (CommandError{"biometric_failed", "Biometric check failed."}));
  // Having no presence service counts as a failed check, never as consent. After both failures the
  // locked session is still in place and no file has been written, so another attempt can succeed.
  EXPECT_THAT(auth_biometric_unlock(*s, nullptr), FailsWith("biometric_failed", _));
  EXPECT_TRUE(s->lock()->locked);
  EXPECT_FALSE(fs::exists(session_path()));

  auto r = auth_biometric_unlock(*s, &yes);
  ASSERT_TRUE(r.ok());
  // The session expired 60 seconds ago and is unlocked all the same. The remaining time stops at
  // 0; a plain unsigned subtraction would wrap to a huge number.
  EXPECT_EQ(r.value().expires_in, 0u);
  EXPECT_EQ(r.value().user.id, "u-locked");
  EXPECT_FALSE(s->lock()->locked);
  // The unlocked session moves out of the locked slot, replaces the other session in the current
  // slot and is saved to the file.
  EXPECT_EQ(s->lock()->current->access_token, "access-locked");
  EXPECT_EQ(load_session_file(h.protector.get())->access_token, "access-locked");
}

}  // namespace
}  // namespace tavro::auth::testing
