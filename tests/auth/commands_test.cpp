/*
 * Calls the auth commands by name with JSON arguments and checks the JSON replies. The fixture
 * pairs the command table with a mock state in which only the locked slot is filled. The wire test
 * is one sequence on that state: its later answers depend on the sign-in and the logout before
 * them.
 */
#include <gtest/gtest.h>

#include "auth_testing.h"
#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "support/call_command.h"

namespace tavro::auth::testing {
namespace {

using namespace ::tavro::testing::matchers;

// The list is kept by hand: a name missing from the table fails the test, but a newly added
// command goes unnoticed until it is listed here.
const std::vector<std::string> kAuthCommands = {
    "auth_current",         "auth_is_locked",        "auth_refresh",
    "auth_ensure_fresh",    "auth_debug_snapshot",   "auth_logout",
    "auth_logout_all",      "auth_biometric_unlock", "auth_request_otp",
    "auth_verify_otp",      "auth_password_login",   "auth_totp_verify",
    "auth_identify",        "auth_capabilities",     "auth_directory_start",
    "auth_directory_poll",  "auth_enrolment_peek",   "auth_enrolment_complete",
    "auth_change_password",
};

class AuthCommands : public ::testing::Test {
 protected:
  ipc::Reply call(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    return tavro::testing::call_command(table, ctx, cmd, std::move(args));
  }
  ipc::CommandTable table = ipc::build_command_table();
  Harness h;
  // Must stay below h, because members are initialized in order of declaration and this one calls
  // h.state().
  ipc::AppContext ctx{h.state(/*mock=*/true, sample_session(1))};
};

TEST_F(AuthCommands, AllNineteenAreAsynchronous) {
  for (const auto& name : kAuthCommands) {
    const auto* spec = table.find(name);
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->mode, ipc::Mode::Async) << name;
  }
}

TEST_F(AuthCommands, AnswersAndRefusalsOnTheWire) {
  EXPECT_EQ(call("auth_is_locked").json, "true");
  EXPECT_EQ(call("auth_current").json, "null");
  auto refused = call("auth_totp_verify", {{"preAuthToken", nullptr}, {"code", "1"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json.rfind("\"invalid args `preAuthToken` for command `auth_totp_verify`: ", 0), 0u)
      << refused.json;
  auto mocked = call("auth_directory_start", {{"email", "a@b"}});
  EXPECT_FALSE(mocked.ok);
  EXPECT_THAT(mocked, FailsWith("not_implemented", "On-box adapter not wired yet."));
  // The unknown argument extra is ignored, not refused.
  auto login = call("auth_password_login", {{"email", "a@b"}, {"password", "pw"}, {"extra", 1}});
  ASSERT_TRUE(login.ok);
  EXPECT_EQ(nlohmann::json::parse(login.json)["kind"], "session");
  EXPECT_EQ(call("auth_is_locked").json, "false");  // both slots filled
  // A null code passes decoding and reaches the command, unlike the null preAuthToken above, which
  // is refused as an invalid argument.
  EXPECT_THAT(call("auth_totp_verify", {{"preAuthToken", "p"}, {"code", nullptr}}),
              FailsWith("invalid_code", "Incorrect code."));
  EXPECT_EQ(call("auth_logout").json, "null");
  EXPECT_EQ(call("auth_directory_poll", {{"ticket", ""}}).json, R"({"pending":true})");
  EXPECT_EQ(call("auth_identify", {{"email", ""}}).json, R"({"next":"password"})");
}

}  // namespace
}  // namespace tavro::auth::testing
