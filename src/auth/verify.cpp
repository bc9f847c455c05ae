#include "auth/verify.h"

#include "auth/json_read.h"
#include "auth/transport.h"

namespace tavro::auth {
namespace {

using nlohmann::json;

std::optional<VerifyMfa> read_mfa(const json& doc) {
  auto token = string_member(doc, "pre_auth_token");
  const json* exp = member(doc, "expires_in");
  if (!token || !exp) return std::nullopt;
  auto e = as_u64(*exp);
  if (!e) return std::nullopt;
  return VerifyMfa{std::move(*token), *e};
}

std::optional<VerifySession> read_session(const json& doc, bool with_must_set) {
  auto access = string_member(doc, "access_token");
  auto refresh = string_member(doc, "refresh_token");
  auto type = string_member(doc, "token_type");
  const json* exp = member(doc, "expires_in");
  const json* user = member(doc, "user");
  if (!access || !refresh || !type || !exp || !user) return std::nullopt;
  auto e = as_u64(*exp);
  auto u = read_user(*user);
  if (!e || !u) return std::nullopt;
  VerifySession s{std::move(*access), std::move(*refresh), *e, std::move(*u), false};
  if (with_must_set) {
    if (const json* m = member(doc, "must_set_password")) {
      if (!m->is_boolean()) return std::nullopt;
      s.must_set_password = m->get<bool>();
    }
  }
  return s;
}

}  // namespace

std::optional<std::variant<VerifyMfa, VerifySession>> decode_raw_verify(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  if (auto m = read_mfa(*doc)) return std::variant<VerifyMfa, VerifySession>(std::move(*m));
  if (auto s = read_session(*doc, true)) return std::variant<VerifyMfa, VerifySession>(std::move(*s));
  return std::nullopt;
}

std::optional<VerifySession> decode_verify_response(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  return read_session(*doc, false);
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
  if (auto* mfa = std::get_if<VerifyMfa>(&*decoded)) return AuthOutcome::mfa(std::move(mfa->pre_auth_token), mfa->expires_in);
  TAVRO_TRY(SessionView view, store_verified(st, mode, std::get<VerifySession>(std::move(*decoded))));
  return AuthOutcome::of(std::move(view));
}

}  // namespace tavro::auth
