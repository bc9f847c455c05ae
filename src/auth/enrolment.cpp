/*
 * Looks up an enrolment code and redeems it together with a password. Both commands hold the
 * state's lock during the HTTP call and go through exchange, which turns transport and parse
 * failures into network errors but leaves the status to the caller. A 200 is then read field by
 * field; for other statuses the box's error text is searched for known phrases to choose the
 * command error. A completed enrolment ends in store_verified, like other verified sign-ins.
 */
#include "auth/commands.h"
#include "auth/transport.h"
#include "auth/verify.h"
#include "core/strict_json.h"

namespace tavro::auth {
namespace {

using nlohmann::json;

// The message of a failed call: "message", else /error/message, else the default.
std::string box_error_text(const json& v, std::string_view fallback) {
  if (v.is_object()) {
    // A "message" that is not a string is passed over: {"message": 5, "error": {"message": "x"}}
    // gives "x".
    if (auto it = v.find("message"); it != v.end() && it->is_string()) return it->get<std::string>();
    if (auto e = v.find("error"); e != v.end() && e->is_object())
      if (auto m = e->find("message"); m != e->end() && m->is_string()) return m->get<std::string>();
  }
  return std::string(fallback);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Sends and reads the answer as a free-form JSON value whatever the status.
struct Answer {
  unsigned status;
  json value;
};
CmdResult<Answer> exchange(AuthState& st, AuthRequest req) {
  // Two layers can fail: TAVRO_TRY returns an error of auth_send itself, while `sent` may still
  // hold a failed HTTP exchange, whose text is added below.
  TAVRO_TRY(auto sent, auth_send(st, std::move(req)));
  if (!sent) return err(CommandError::network("Request failed: " + sent.error().display()));
  auto body = sent->body();
  if (!body) return err(CommandError::network("Invalid response: " + body.error().display()));
  // A body that is not JSON fails here whatever its status, so the callers' status tests see only
  // answers that parsed.
  auto value = strict::parse_dynamic(*body);
  if (!value) return err(CommandError::network("Invalid response: " + std::string(http::kDecodeError)));
  return Answer{sent->status(), std::move(value).value()};
}

}  // namespace

CmdResult<EnrolmentInfo> auth_enrolment_peek(AuthState& st, const std::string& code) {
  auto g = st.lock();
  if (g->mock) return err(not_implemented());
  TAVRO_TRY(Answer a, exchange(st, {"GET", "/v1/auth/enrolment", std::nullopt, {{"code", code}}, {}}));
  if (a.status == 200) {
    // Reading is lenient: a missing or non-string field becomes "", so a 200 with the body {}
    // still succeeds with two empty strings.
    auto str = [&](const char* key) {
      auto it = a.value.is_object() ? a.value.find(key) : a.value.end();
      return a.value.is_object() && it != a.value.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    return EnrolmentInfo{str("email"), str("expires_at")};
  }
  // The fallback itself contains "invalid", so an answer without a message is reported as an
  // invalid or expired code, not as a network error.
  std::string text = box_error_text(a.value, "invalid_or_expired_code");
  if (contains(text, "invalid") || contains(text, "expired"))
    return err(CommandError{"invalid_or_expired_code", std::string(kInvalidCode)});
  return err(CommandError::network(std::move(text)));
}

CmdResult<SessionView> auth_enrolment_complete(AuthState& st, const std::string& code, const std::string& password) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) return err(not_implemented());
  TAVRO_TRY(
      Answer a,
      exchange(st, {"POST", "/v1/auth/enrolment/complete", json{{"code", code}, {"password", password}}, {}, {}}));
  if (a.status == 200) {
    const json& v = a.value;
    auto str = [&](const json& obj, const char* key) -> std::optional<std::string> {
      if (!obj.is_object()) return std::nullopt;
      auto it = obj.find(key);
      if (it == obj.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    // The required parts are checked in the order access token, refresh token, user, and the first
    // one missing names the error. Nothing is stored until all three are there.
    auto access = str(v, "access_token");
    if (!access) return err(CommandError::network("Missing access_token"));
    auto refresh = str(v, "refresh_token");
    if (!refresh) return err(CommandError::network("Missing refresh_token"));
    // Stays at 900 when expires_in is absent or not a non-negative JSON integer: 3600 is taken,
    // while "3600", 3600.0 and -1 leave 900.
    std::uint64_t expires_in = 900;
    if (v.is_object())
      if (auto it = v.find("expires_in"); it != v.end() && it->is_number_unsigned())
        expires_in = it->get<std::uint64_t>();
    // The const operator[] below needs an existing key, hence this test. Only the presence of
    // "user" is required: a null user gives an empty id and email and no name.
    if (!v.is_object() || !v.contains("user")) return err(CommandError::network("Missing user"));
    const json& user = v["user"];
    UserInfo info{str(user, "id").value_or(""), str(user, "email").value_or(""), str(user, "name")};
    return store_verified(st, mode,
                          VerifySession{std::move(*access), std::move(*refresh), expires_in, std::move(info), false});
  }
  // Tested before the text, so a 429 means rate limiting whatever message comes with it.
  if (a.status == 429) return err(rate_limited());
  // Unlike in the lookup, this fallback matches none of the phrases below, so an answer without a
  // message ends as a network error. The first matching phrase wins.
  std::string text = box_error_text(a.value, "enrolment failed");
  if (contains(text, "invalid_or_expired"))
    return err(CommandError{"invalid_or_expired_code", std::string(kInvalidCode)});
  if (contains(text, "account_unavailable"))
    return err(CommandError{"account_unavailable", "This account is unavailable."});
  // The box's own text is appended, so any detail it gives about the unmet rule reaches the user.
  if (contains(text, "password does not meet policy"))
    return err(CommandError{"password_policy", "Password does not meet policy: " + text});
  return err(CommandError::network(std::move(text)));
}

}  // namespace tavro::auth
