/*
 * Decodes sign-in answers and makes the session they carry the current one. Password and directory
 * text goes through decode_raw_verify, code answers through decode_verify_response, and both
 * routes meet in store_verified. The records in the unnamed namespace only mirror the JSON;
 * session_of flattens them into VerifySession, so the storing step does not depend on which form
 * arrived.
 */
#include "auth/verify.h"

#include "auth/transport.h"

namespace tavro::auth {
namespace {

// The user of a sign-in answer: UserInfo's fields, as an object only.
struct VerifyUser {
  UserInfo info;
};
constexpr auto describe(std::type_identity<VerifyUser>) {
  return fields::table<VerifyUser>("VerifyUser", strict::Form::ObjectOnly, fields::embed(&VerifyUser::info));
}

// The session form of the authenticator and e-mail code answer; token_type is required,
// then not used.
struct SessionAnswer {
  std::string access_token;
  std::string refresh_token;
  std::string token_type;
  std::uint64_t expires_in = 0;
  VerifyUser user;
};
constexpr auto describe(std::type_identity<SessionAnswer>) {
  using namespace fields;
  using V = SessionAnswer;
  return table<V>("VerifyResponse", strict::Form::ObjectOnly, required("access_token", &V::access_token),
                  required("refresh_token", &V::refresh_token), required("token_type", &V::token_type),
                  required("expires_in", &V::expires_in), required("user", &V::user));
}

// The session form of the password and directory answer: the same, with must_set_password.
struct RawSessionAnswer {
  SessionAnswer session;
  bool must_set_password = false;
};
constexpr auto describe(std::type_identity<RawSessionAnswer>) {
  using namespace fields;
  using V = RawSessionAnswer;
  return table<V>("RawVerify::Session", strict::Form::ObjectOnly, embed(&V::session),
                  optional("must_set_password", &V::must_set_password));
}

VerifySession session_of(SessionAnswer a, bool must_set_password) {
  return {std::move(a.access_token), std::move(a.refresh_token), a.expires_in, std::move(a.user.info),
          must_set_password};
}

template <Described T>
std::optional<T> decode(std::string_view text) {
  // The reader's error text is dropped: callers only ask whether this form fits, then try the next
  // form or answer with one fixed message.
  auto r = strict::decode_value(text, record_reader<T>());
  if (!r) return std::nullopt;
  return std::move(r).value();
}

}  // namespace

std::optional<std::variant<VerifyMfa, VerifySession>> decode_raw_verify(std::string_view text) {
  // Untagged: the MFA form first, so its two keys win over every session key beside them.
  if (auto m = decode<VerifyMfa>(text)) return std::variant<VerifyMfa, VerifySession>(*m);
  // Reached when the MFA form did not fit, for example an answer with expires_in and the session
  // keys but no pre_auth_token.
  if (auto s = decode<RawSessionAnswer>(text))
    return std::variant<VerifyMfa, VerifySession>(session_of(std::move(s->session), s->must_set_password));
  return std::nullopt;
}

std::optional<VerifySession> decode_verify_response(std::string_view text) {
  auto s = decode<SessionAnswer>(text);
  if (!s) return std::nullopt;
  return session_of(std::move(*s), false);
}

Result<SessionView, CommandError> store_verified(AuthState& st, AuthMode& mode, VerifySession v) {
  auto now = unix_seconds(st.clock());
  if (!now) return err(clock_error(now.error()));
  // The lifetime becomes an absolute time: at 1000 with expires_in 3600 the session ends at 4600.
  // The sum saturates, so a huge expires_in cannot wrap round to a time already past.
  Session s{std::move(v.access_token), std::move(v.refresh_token), std::move(v.user),
            saturating_add(*now, v.expires_in)};
  // The session is current before it is saved, so a failed save still leaves the user signed in. s
  // is not moved here because the save and the view below read it.
  begin_session(mode, s);
  save_or_log(st, s, "[auth] Failed to save session: ");
  // The clock is read again, so the view may show slightly less than the server's expires_in.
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
  // std::get cannot meet the MFA form here, since that case has returned above.
  TAVRO_TRY(SessionView view, store_verified(st, mode, std::get<VerifySession>(std::move(*decoded))));
  return AuthOutcome::of(std::move(view));
}

}  // namespace tavro::auth
