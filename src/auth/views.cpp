#include "auth/views.h"

namespace tavro::auth {

using nlohmann::ordered_json;

ordered_json to_json(const SessionView& v) {
  ordered_json j;
  j["user"] = to_json(v.user);
  j["expires_in"] = v.expires_in;
  j["must_set_password"] = v.must_set_password;
  return j;
}

ordered_json to_json(const AuthOutcome& o) {
  ordered_json j;
  if (o.kind == AuthOutcome::Kind::MfaRequired) {
    j["kind"] = "mfa_required";
    j["pre_auth_token"] = o.pre_auth_token;
    j["expires_in"] = o.mfa_expires_in;
    return j;
  }
  j["kind"] = "session";
  j["user"] = to_json(o.session.user);
  j["expires_in"] = o.session.expires_in;
  j["must_set_password"] = o.session.must_set_password;
  return j;
}

std::uint64_t seconds_until(const Clock& clock, std::uint64_t expires_at_unix) {
  const std::int64_t now = wall_seconds(clock);
  if (now < 0) return 0;
  const auto n = static_cast<std::uint64_t>(now);
  return expires_at_unix > n ? expires_at_unix - n : 0;
}

std::optional<SessionView> session_view(const AuthMode& mode, const Clock& clock) {
  if (!mode.current) return std::nullopt;
  return SessionView{mode.current->user, seconds_until(clock, mode.current->expires_at_unix), false};
}

}  // namespace tavro::auth
