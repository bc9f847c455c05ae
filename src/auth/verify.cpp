#include "auth/verify.h"

#include "auth/transport.h"

namespace tavro::auth {
namespace {

VerifyMfa read_mfa(strict::Object& o) { return {o.text("pre_auth_token"), o.u64("expires_in")}; }

VerifySession read_session(strict::Object& o, bool with_must_set) {
  VerifySession s{o.text("access_token"), o.text("refresh_token"), 0, {}, false};
  o.text("token_type");  // required, then not used
  s.expires_in = o.u64("expires_in");
  s.user = o.field("user", strict::record("VerifyUser", read_fields<UserInfo>, strict::Form::ObjectOnly));
  if (with_must_set) s.must_set_password = o.boolean_or("must_set_password", false);
  return s;
}

// Sign-in answers are JSON objects only (no array form).
template <class T, class F>
std::optional<T> decode(std::string_view text, std::string_view name, F read) {
  auto r = strict::decode(text, name, read, strict::Form::ObjectOnly);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

}  // namespace

std::optional<std::variant<VerifyMfa, VerifySession>> decode_raw_verify(std::string_view text) {
  // Untagged: the MFA form first, so its two keys win over every session key beside them.
  if (auto m = decode<VerifyMfa>(text, "RawVerify::Mfa", read_mfa)) return std::variant<VerifyMfa, VerifySession>(*m);
  auto s = decode<VerifySession>(text, "RawVerify::Session", [](strict::Object& o) { return read_session(o, true); });
  if (s) return std::variant<VerifyMfa, VerifySession>(std::move(*s));
  return std::nullopt;
}

std::optional<VerifySession> decode_verify_response(std::string_view text) {
  return decode<VerifySession>(text, "VerifyResponse", [](strict::Object& o) { return read_session(o, false); });
}

Result<SessionView, CommandError> store_verified(AuthState& st, AuthMode& mode, VerifySession v) {
  auto now = unix_seconds(st.clock());
  if (!now) return err(clock_error(now.error()));
  Session s{std::move(v.access_token), std::move(v.refresh_token), std::move(v.user),
            saturating_add(*now, v.expires_in)};
  mode.current = s;
  save_or_log(st, s, "[auth] Failed to save session: ");
  return SessionView{s.user, seconds_until(st.clock(), s.expires_at_unix), v.must_set_password};
}

Result<SessionView, CommandError> store_verify_answer(AuthState& st, AuthMode& mode, http::Response& answer) {
  auto body = answer.body();
  if (!body) return err(invalid_format());
  auto v = decode_verify_response(*body);
  if (!v) return err(invalid_format());
  v->must_set_password = false;
  return store_verified(st, mode, std::move(*v));
}

Result<AuthOutcome, CommandError> apply_verify_response(AuthState& st, AuthMode& mode, std::string_view text) {
  auto decoded = decode_raw_verify(text);
  if (!decoded) return err(invalid_format());
  if (auto* mfa = std::get_if<VerifyMfa>(&*decoded))
    return AuthOutcome::mfa(std::move(mfa->pre_auth_token), mfa->expires_in);
  TAVRO_TRY(SessionView view, store_verified(st, mode, std::get<VerifySession>(std::move(*decoded))));
  return AuthOutcome::of(std::move(view));
}

}  // namespace tavro::auth
