/*
 * Shapes session state for the interface: remaining time is counted from the clock at the moment
 * of the call, and an outcome becomes one JSON object with its kind first.
 */
#include "auth/views.h"

namespace tavro::auth {

nlohmann::ordered_json to_json(const AuthOutcome& o) {
  RecordWriter w;
  if (o.kind == AuthOutcome::Kind::MfaRequired) {
    return w.add("kind", "mfa_required")
        .add("pre_auth_token", o.pre_auth_token)
        .add("expires_in", o.mfa_expires_in)
        .take();
  }
  return write_fields(w.add("kind", "session"), o.session).take();
}

std::uint64_t seconds_until(const Clock& clock, std::uint64_t expires_at_unix) {
  const std::int64_t now = wall_seconds(clock);
  // Tested before the cast, which would turn -1 into a huge unsigned value.
  if (now < 0) return 0;
  const auto n = static_cast<std::uint64_t>(now);
  return expires_at_unix > n ? expires_at_unix - n : 0;
}

std::optional<SessionView> session_view(const AuthMode& mode, const Clock& clock) {
  if (!mode.current) return std::nullopt;
  return SessionView{mode.current->user, seconds_until(clock, mode.current->expires_at_unix), false};
}

}  // namespace tavro::auth
