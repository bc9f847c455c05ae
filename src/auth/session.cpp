#include "auth/session.h"
#include "core/json_write.h"

#include <limits>

namespace tavro::auth {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json to_json(const UserInfo& u) {
  ordered_json j;
  j["id"] = u.id;
  j["email"] = u.email;
  j["name"] = json_value(u.name);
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

UserInfo strict_reader::read_user(strict::Object& o) { return {o.text("id"), o.text("email"), o.opt_text("name")}; }

std::optional<Session> parse_session_record(std::string_view text) {
  auto r = strict::decode(text, "Session", [](strict::Object& o) {
    return Session{o.text("access_token"), o.text("refresh_token"),
                   o.record("user", "UserInfo", strict_reader::read_user), o.u64("expires_at_unix")};
  });
  if (!r) return std::nullopt;
  return std::move(r).value();
}

std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  return seconds > kMax - now ? kMax : now + seconds;
}

}  // namespace tavro::auth
