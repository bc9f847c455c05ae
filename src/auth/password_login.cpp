/*
 * Signs a user in by password, and completes a sign-in with a TOTP or recovery code. Both commands
 * hold the state's lock throughout; in mock mode they issue a session locally, otherwise they post
 * to the box and turn its status into an outcome or an error. The second step is tied to its
 * sign-in by the pre_auth_token the caller passes.
 */
#include "auth/commands.h"
#include "auth/mock.h"
#include "auth/transport.h"
#include "auth/verify.h"

namespace tavro::auth {
namespace {

CommandError invalid_credentials() { return {"invalid_credentials", "Invalid email or password."}; }
CommandError incorrect_code() { return {"invalid_code", "Incorrect code."}; }

// The first `n` characters (not bytes) of valid or invalid UTF-8 text.
std::string first_chars(std::string_view s, size_t n) {
  // Each round takes one lead byte and then its continuation bytes (10xxxxxx). For "aéb" and n =
  // 2, i goes to 1, then to 2 and on to 3 past the second byte of "é", so three bytes are
  // returned. Shorter text comes back whole.
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(s.substr(0, i));
}

}  // namespace

CmdResult<AuthOutcome> auth_password_login(AuthState& st, const std::string& email, const std::string& password) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) {
    // Mock mode compares no password: one that is not empty signs in, and the user is derived from
    // the email.
    if (password.empty()) return err(invalid_credentials());
    UserInfo user = mock_user(email);
    issue_mock_session(st, mode, user);
    return AuthOutcome::of(SessionView{std::move(user), kMockLifetime, false});
  }
  TAVRO_TRY(
      auto sent,
      auth_send(
          st, {"POST", "/v1/auth/password/verify", nlohmann::json{{"email", email}, {"password", password}}, {}, {}}));
  if (!sent) return err(connect_failed());
  const unsigned status = sent->status();
  if (status == 200) {
    auto body = sent->body();
    if (!body) return err(invalid_format());
    return apply_verify_response(st, mode, *body);
  }
  if (status == 401) return err(invalid_credentials());
  if (status == 429) return err(rate_limited());
  return err(unexpected_status(status));
}

CmdResult<SessionView> auth_totp_verify(AuthState& st, const std::string& pre_auth_token,
                                        const std::optional<std::string>& code,
                                        const std::optional<std::string>& recovery_code) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) {
    // Here too just the presence of a code counts, not its value.
    if (!code && !recovery_code) return err(incorrect_code());
    UserInfo user{"user_" + uuid_v4_simple(), "user_" + first_chars(pre_auth_token, 8) + "@" + std::string(kMockDomain),
                  std::nullopt};
    issue_mock_session(st, mode, user);
    return SessionView{std::move(user), kMockLifetime, false};
  }
  nlohmann::json body{{"pre_auth_token", pre_auth_token}};
  // A code that was not given is left out of the body rather than sent as null.
  if (code) body["code"] = *code;
  if (recovery_code) body["recovery_code"] = *recovery_code;
  TAVRO_TRY(auto sent, auth_send(st, {"POST", "/v1/auth/totp/verify", std::move(body), {}, {}}));
  if (!sent) return err(connect_failed());
  const unsigned status = sent->status();
  if (status == 200) return store_verify_answer(st, mode, *sent);
  if (status == 401) return err(incorrect_code());
  if (status == 429) return err(rate_limited());
  return err(unexpected_status(status));
}

}  // namespace tavro::auth
