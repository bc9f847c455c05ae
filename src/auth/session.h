#pragma once
// The signed-in session and its user, as kept in memory and in session.json.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/record_fields.h"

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

// A user: id and email strings required, name a string, null or absent (written as null).
constexpr auto describe(std::type_identity<UserInfo>) {
  using namespace fields;
  using V = UserInfo;
  return table<V>("UserInfo", strict::Form::ObjectOrArray, required("id", &V::id), required("email", &V::email),
                  nullable("name", &V::name));
}

constexpr auto describe(std::type_identity<Session>) {
  using namespace fields;
  using V = Session;
  return table<V>("Session", strict::Form::ObjectOrArray, required("access_token", &V::access_token),
                  required("refresh_token", &V::refresh_token), required("user", &V::user),
                  required("expires_at_unix", &V::expires_at_unix));
}

using fields::to_json;

// The session.json record: compact, keys in field order, all seven keys written.
std::string session_record_text(const Session& s);

// Reads the session.json record strictly (core/strict_json.h): a missing or mistyped key,
// a repeated key, trailing text or an expiry outside 0..2^64-1 give none. Unknown keys
// are ignored.
std::optional<Session> parse_session_record(std::string_view text);

// now + seconds, held at the top of the range instead of wrapping: a box that hands out
// an absurd lifetime must not produce a session that has already expired.
std::uint64_t saturating_add(std::uint64_t now, std::uint64_t seconds);

}  // namespace tavro::auth
