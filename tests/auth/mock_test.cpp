/*
 * Drives the sign-in commands in mock mode, where codes, tokens and user ids are made locally, and
 * checks both what the commands return and what they leave in the session file. Each MockFlows
 * test gets its own Harness and AuthState, but the session file has one path for all, so SetUp()
 * deletes it first. A one-time code reaches a test only through the log, from which
 * requested_code() reads it back. Expiry is tested by advancing the harness clock, so nothing here
 * waits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "auth/commands.h"
#include "auth/mock.h"
#include "auth/refresh.h"
#include "auth/session_file.h"
#include "auth_testing.h"

namespace tavro::auth::testing {
namespace {

namespace fs = std::filesystem;

// The literals pin the hash itself: comparing two calls alone would still pass if the key or
// algorithm changed and every mock user got another id. The address is hashed as written, so
// letter case matters.
TEST(MockUserId, SipHashVectors) {
  EXPECT_EQ(mock_user_id("a@example.com"), "user_b734a5c2aff25b38");
  EXPECT_EQ(mock_user_id(""), "user_30406ea523c53def");
  EXPECT_EQ(mock_user_id("a@example.com"), mock_user_id("a@example.com"));
  EXPECT_NE(mock_user_id("A@example.com"), mock_user_id("a@example.com"));
}

TEST(MockIds, UuidsAndCodes) {
  // The fixed 4 is the version digit of a random UUID and [89ab] its variant digit.
  std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(uuid_v4(), uuid));
  EXPECT_TRUE(std::regex_match(uuid_v4_simple(), std::regex("^[0-9a-f]{12}4[0-9a-f]{19}$")));
  // Many draws, to catch lost leading zeros: if codes are spread evenly, about one in ten starts
  // with 0 and would come out shorter without padding.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(std::regex_match(mock_otp_code(), std::regex("^[0-9]{6}$")));
}

class MockFlows : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove(session_path()); }

  // Needs the code line to be the last one logged. The matches in m point into lines.back(), so
  // the snapshot must stay in a local for as long as m is read.
  std::string requested_code(const std::string& email) {
    EXPECT_TRUE(auth_request_otp(*st, email).ok());
    auto lines = h.log->snapshot();
    std::smatch m;
    std::regex line("^\\[mock-otp\\] code for (.*): ([0-9]{6})\n$");
    EXPECT_TRUE(!lines.empty() && std::regex_match(lines.back(), m, line)) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(m[1].str(), email);
    return m[2].str();
  }

  // Declared before st, whose initialiser calls h.state().
  Harness h;
  std::shared_ptr<AuthState> st = h.state(/*mock=*/true);
};

TEST_F(MockFlows, OtpIsSingleUseAndExpiresAfterSixHundredSeconds) {
  std::string code = requested_code("Ann@example.com");
  auto bad = auth_verify_otp(*st, "ann@example.com", code);  // another letter case is another address
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), (CommandError{"invalid_or_expired_code", "Invalid or expired code."}));
  // Must differ from the real code, which may itself be 000000.
  std::string wrong = code == "000000" ? "000001" : "000000";
  EXPECT_FALSE(auth_verify_otp(*st, "Ann@example.com", wrong).ok());  // a wrong code keeps the entry
  h.clock->advance(600);                                              // still good at the very instant of expiry
  auto ok = auth_verify_otp(*st, "Ann@example.com", code);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  EXPECT_EQ(to_json(ok.value()).dump(),
            R"({"kind":"session","user":{"id":")" + mock_user_id("Ann@example.com") +
                R"(","email":"Ann@example.com","name":null},"expires_in":900,"must_set_password":false})");
  EXPECT_FALSE(auth_verify_otp(*st, "Ann@example.com", code).ok());  // used

  std::string late = requested_code("b@example.com");
  h.clock->advance(601);
  EXPECT_FALSE(auth_verify_otp(*st, "b@example.com", late).ok());
}

TEST_F(MockFlows, SecondRequestReplacesTheFirstCode) {
  std::string first = requested_code("c@example.com");
  std::string second = requested_code("c@example.com");
  // Two random codes can be equal, and then the first is rightly accepted. When they differ, the
  // failed try leaves the entry in place for the check below.
  if (first != second) {
    EXPECT_FALSE(auth_verify_otp(*st, "c@example.com", first).ok());
  }
  EXPECT_TRUE(auth_verify_otp(*st, "c@example.com", second).ok());
}

TEST_F(MockFlows, PasswordSignInKeepsTheIdAndSavesTheSession) {
  auto empty = auth_password_login(*st, "d@example.com", "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), (CommandError{"invalid_credentials", "Invalid email or password."}));
  auto a = auth_password_login(*st, "d@example.com", "x");
  ASSERT_TRUE(a.ok());
  // Read before the second sign-in, which writes its own session over this file.
  auto saved1 = load_session_file(h.protector.get());
  auto b = auth_password_login(*st, "d@example.com", "y");
  auto saved2 = load_session_file(h.protector.get());
  ASSERT_TRUE(b.ok() && saved1 && saved2);
  EXPECT_EQ(a.value().session.user.id, b.value().session.user.id);
  EXPECT_NE(saved1->access_token, saved2->access_token);
  EXPECT_EQ(saved2->access_token.rfind("access_", 0), 0u);
  EXPECT_EQ(saved2->refresh_token.rfind("refresh_", 0), 0u);
  EXPECT_EQ(saved2->expires_at_unix, static_cast<std::uint64_t>(h.clock->wall_seconds()) + 900);
  EXPECT_TRUE(auth_password_login(*st, "", "x").ok());  // an empty address is accepted
}

TEST_F(MockFlows, AuthenticatorNeedsACodeAndNamesTheUserAfterTheToken) {
  auto none = auth_totp_verify(*st, "tok", std::nullopt, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), (CommandError{"invalid_code", "Incorrect code."}));
  // An empty string still counts as a code; the refusal above is for both arguments missing.
  auto a = auth_totp_verify(*st, "abc", std::string(""), std::nullopt);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a.value().user.email, "user_abc@" + std::string(kMockDomain));
  // Ten two-byte letters are cut to eight characters, not eight bytes, which would leave only four
  // of them.
  auto b = auth_totp_verify(*st, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", std::nullopt,
                            std::string("r"));
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b.value().user.email, "user_\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9@" + std::string(kMockDomain));
  EXPECT_NE(a.value().user.id, b.value().user.id);
  EXPECT_EQ(a.value().expires_in, 900u);
}

TEST_F(MockFlows, RefreshRotatesTokensWithoutNetwork) {
  ASSERT_TRUE(auth_password_login(*st, "e@example.com", "x").ok());
  std::string before = load_session_file(h.protector.get())->access_token;
  h.clock->advance(500);  // 400 s left: at or below the skew
  auto tok = fresh_access_token(*st);
  ASSERT_TRUE(tok);
  EXPECT_NE(*tok, before);
  EXPECT_EQ(load_session_file(h.protector.get())->access_token, *tok);
  // Back to the full 900 s, so the new lifetime is counted from the advanced clock.
  EXPECT_EQ(auth_current(*st)->expires_in, 900u);
}

TEST_F(MockFlows, LogoutClearsEverythingAndKeepsCodes) {
  auto locked_state = h.state(true, sample_session(1));
  ASSERT_TRUE(auth_password_login(*locked_state, "f@example.com", "x").ok());
  ASSERT_TRUE(auth_request_otp(*locked_state, "g@example.com").ok());
  ASSERT_TRUE(fs::exists(session_path()));
  ASSERT_TRUE(auth_logout(*locked_state, false).ok());
  EXPECT_FALSE(fs::exists(session_path()));
  EXPECT_FALSE(auth_current(*locked_state));
  EXPECT_FALSE(auth_is_locked(*locked_state));
  // Signing out drops the sessions but not the code requested for another address.
  EXPECT_EQ(locked_state->lock()->otp_codes.size(), 1u);
  EXPECT_TRUE(auth_logout(*locked_state, true).ok());  // also without any session
}

TEST_F(MockFlows, RefusedAndPlaceholderCommands) {
  const CommandError wired{"not_implemented", "On-box adapter not wired yet."};
  EXPECT_EQ(auth_directory_start(*st, nullptr, "a@b").error(), wired);
  EXPECT_EQ(auth_enrolment_peek(*st, "c").error(), wired);
  EXPECT_EQ(auth_enrolment_complete(*st, "c", "p").error(), wired);
  EXPECT_EQ(auth_change_password(*st, "a", "b").error(), wired);
  EXPECT_EQ(auth_directory_poll(*st, "").value().dump(), R"({"pending":true})");
  EXPECT_EQ(to_json(auth_identify(*st, "").value()).dump(), R"({"next":"password"})");
}

}  // namespace
}  // namespace tavro::auth::testing
