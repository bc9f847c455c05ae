#pragma once
// The signed-in session and its user, as kept in memory and in session.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/strict_json.h"

namespace tavro::auth {

struct UserInfo {
  std::string id;
  std::string email;
  std::optional<std::string> name;

  bool operator==(const UserInfo&) const = default;
};

struct Session {
  std::string access_token;
  std::string refresh_token;
  UserInfo user;
  std::uint64_t expires_at_unix = 0;

  bool operator==(const Session&) const = default;
};

// {"id", "email", "name"} in that order, name null when absent.
nlohmann::ordered_json to_json(const UserInfo& u);

// The session.json record: compact, keys in field order, all seven keys written.
std::string session_record_text(const Session& s);

// Reads the session.json record strictly (core/strict_json.h): a missing or mistyped key,
// a repeated key, trailing text or an expiry outside 0..2^64-1 give none. Unknown keys
// are ignored.
std::optional<Session> parse_session_record(std::string_view text);

namespace strict_reader {
// Reads a user object: id and email strings required, name string, null or absent.
UserInfo read_user(strict::Object& o);
}  // namespace strict_reader

// now + seconds, held at the top of the range instead of wrapping: a box that hands out
// an absurd lifetime must not produce a session that has already expired.
std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds);

}  // namespace tavro::auth
