#include "auth/session.h"

#include <limits>

#include "auth/json_read.h"

namespace tavro::auth {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json to_json(const UserInfo& u) {
  ordered_json j;
  j["id"] = u.id;
  j["email"] = u.email;
  j["name"] = u.name ? ordered_json(*u.name) : ordered_json(nullptr);
  return j;
}

std::string session_record_text(const Session& s) {
  ordered_json j;
  j["access_token"] = s.access_token;
  j["refresh_token"] = s.refresh_token;
  j["user"] = to_json(s.user);
  j["expires_at_unix"] = s.expires_at_unix;
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<UserInfo> read_user(const json& v) {
  if (!v.is_object()) return std::nullopt;
  auto id = string_member(v, "id");
  auto email = string_member(v, "email");
  if (!id || !email) return std::nullopt;
  UserInfo u{std::move(*id), std::move(*email), std::nullopt};
  if (const json* name = member(v, "name"); name && !name->is_null()) {
    if (!name->is_string()) return std::nullopt;
    u.name = name->get<std::string>();
  }
  return u;
}

std::optional<Session> parse_session_record(std::string_view text) {
  auto doc = parse_strict(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto access = string_member(*doc, "access_token");
  auto refresh = string_member(*doc, "refresh_token");
  const json* user = member(*doc, "user");
  const json* exp = member(*doc, "expires_at_unix");
  if (!access || !refresh || !user || !exp) return std::nullopt;
  auto u = read_user(*user);
  auto e = as_u64(*exp);
  if (!u || !e) return std::nullopt;
  return Session{std::move(*access), std::move(*refresh), std::move(*u), *e};
}

std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return seconds > kMax - now ? kMax : now + seconds;
}

}  // namespace tavro::auth
