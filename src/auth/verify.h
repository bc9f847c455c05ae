#pragma once
// Readers of the sign-in answers and the step that makes a new session current.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/auth_state.h"
#include "auth/views.h"
#include "core/command_error.h"
#include "core/record_fields.h"
#include "core/result.h"
#include "http/client.h"

namespace tavro::auth {

struct VerifySession {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
  UserInfo user;
  bool must_set_password = false;
};
struct VerifyMfa {
  std::string pre_auth_token;
  std::uint64_t expires_in = 0;
};
// Sign-in answers are JSON objects only (no array form).
constexpr auto describe(std::type_identity<VerifyMfa>) {
  using namespace fields;
  using V = VerifyMfa;
  return table<V>("RawVerify::Mfa", strict::Form::ObjectOnly, required("pre_auth_token", &V::pre_auth_token),
                  required("expires_in", &V::expires_in));
}

// The password and directory answer: the MFA form is tried first, so an answer holding
// pre_auth_token and expires_in is MFA even beside every session key.
std::optional<std::variant<VerifyMfa, VerifySession>> decode_raw_verify(std::string_view text);
// The authenticator and e-mail code answer: the session form only, no must_set_password.
std::optional<VerifySession> decode_verify_response(std::string_view text);

// Makes a session of the answer current (locked slot untouched) and saves it, logging a
// failed save. "Clock error: {}" before 1970, nothing stored.
Result<SessionView, CommandError> store_verified(AuthState& st, AuthMode& mode, VerifySession v);

// A 200 answer of the authenticator or e-mail code sign-in: read, decoded as the session
// form and stored; must_set_password is always false here.
Result<SessionView, CommandError> store_verify_answer(AuthState& st, AuthMode& mode, http::Response& answer);

// Decodes a 200 answer of the password or directory sign-in and acts on it.
Result<AuthOutcome, CommandError> apply_verify_response(AuthState& st, AuthMode& mode, std::string_view text);

}  // namespace tavro::auth
