#pragma once
// What the interface learns of a session: never a token.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/auth_state.h"

namespace tavro::auth {

struct SessionView {
  UserInfo user;
  std::uint64_t expires_in = 0;
  bool must_set_password = false;
};

// "session" with a view, or "mfa_required" with the pre-authentication token.
struct AuthOutcome {
  enum class Kind { Session, MfaRequired } kind = Kind::Session;
  SessionView session;         // Kind::Session
  std::string pre_auth_token;  // Kind::MfaRequired
  std::uint64_t mfa_expires_in = 0;

  static AuthOutcome of(SessionView v) { return {Kind::Session, std::move(v), {}, 0}; }
  static AuthOutcome mfa(std::string token, std::uint64_t expires_in) {
    return {Kind::MfaRequired, {}, std::move(token), expires_in};
  }
};

constexpr auto describe(std::type_identity<SessionView>) {
  using namespace fields;
  using V = SessionView;
  return table<V>("SessionView", strict::Form::ObjectOnly, required("user", &V::user),
                  required("expires_in", &V::expires_in), required("must_set_password", &V::must_set_password));
}
// {"kind": "session", then the SessionView's fields} or
// {"kind": "mfa_required", "pre_auth_token", "expires_in"}
nlohmann::ordered_json to_json(const AuthOutcome& o);

// Seconds from now until `expires_at_unix`, 0 once it has passed (also with a clock
// before 1970, where nothing sensible is left to count).
std::uint64_t seconds_until(const Clock& clock, std::uint64_t expires_at_unix);

// The view of `current`; the locked slot is never looked at.
std::optional<SessionView> session_view(const AuthMode& mode, const Clock& clock);

}  // namespace tavro::auth
