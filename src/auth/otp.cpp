/*
 * Sends and checks one-time sign-in codes. Both commands take the state's lock first and then
 * split on mode.mock: mock mode keeps its codes in mode.otp_codes, while the other path posts to
 * the box and maps its HTTP status. A mock code lives in that map from auth_request_otp until a
 * newer request for the same email replaces it.
 */
#include <fmt/format.h>

#include "auth/commands.h"
#include "auth/mock.h"
#include "auth/transport.h"
#include "auth/verify.h"

namespace tavro::auth {
namespace {
constexpr auto kOtpLifetime = std::chrono::seconds(600);
}

CmdResult<void> auth_request_otp(AuthState& st, const std::string& email) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) {
    std::string code = mock_otp_code();
    // A second request for the same email overwrites the first code, its expiry and its used flag,
    // so just the latest code can match.
    mode.otp_codes.insert_or_assign(email, MockOtp{code, st.clock().mono() + kOtpLifetime, false});
    st.log_line(fmt::format("[mock-otp] code for {}: {}\n", email, code));
    return {};
  }
  TAVRO_TRY(auto sent, auth_send(st, {"POST", "/v1/auth/otp/request", nlohmann::json{{"email", email}}, {}, {}}));
  if (!sent) return err(connect_failed());
  if (sent->status() == 429) return err(rate_limited());
  return {};
}

CmdResult<AuthOutcome> auth_verify_otp(AuthState& st, const std::string& email, const std::string& code) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) {
    auto it = mode.otp_codes.find(email);
    const CommandError bad{"invalid_or_expired_code", std::string(kInvalidCode)};
    // A missing, used, expired or wrong code gives one and the same error. Expiry is strict: a
    // code is still accepted when the clock reads exactly 600 seconds after issue.
    if (it == mode.otp_codes.end() || it->second.used || it->second.expires_at < st.clock().mono() ||
        it->second.code != code)
      return err(bad);
    // Marked before the session is issued, so the same code cannot sign in twice.
    it->second.used = true;
    UserInfo user = mock_user(email);
    // `user` is passed by value here, which leaves it intact to be moved into the view below.
    issue_mock_session(st, mode, user);
    return AuthOutcome::of(SessionView{std::move(user), kMockLifetime, false});
  }
  TAVRO_TRY(auto sent,
            auth_send(st, {"POST", "/v1/auth/otp/verify", nlohmann::json{{"code", code}, {"email", email}}, {}, {}}));
  if (!sent) return err(connect_failed());
  const unsigned status = sent->status();
  if (status == 200) {
    TAVRO_TRY(SessionView view, store_verify_answer(st, mode, *sent));
    return AuthOutcome::of(std::move(view));
  }
  if (status == 401) return err(CommandError{"invalid_or_expired_code", std::string(kInvalidCode)});
  if (status == 429) return err(rate_limited());
  return err(unexpected_status(status));
}

}  // namespace tavro::auth
