#pragma once
// The bodies of the nineteen auth_ commands. Each runs on the blocking pool and takes the
// state's lock itself, as long as its work needs it.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "auth/auth_state.h"
#include "auth/views.h"
#include "box/box_store.h"
#include "core/command_error.h"
#include "core/result.h"

namespace tavro::platform {
class UserPresence;
class SignInWindows;
}  // namespace tavro::platform

namespace tavro::auth {

template <class T>
using CmdResult = Result<T, CommandError>;

// Session commands.
std::optional<SessionView> auth_current(AuthState& st);
bool auth_is_locked(AuthState& st);
CmdResult<AuthOutcome> auth_refresh(AuthState& st);
std::optional<SessionView> auth_ensure_fresh(AuthState& st);

struct AuthDebugSnapshot {
  bool has_session = false;
  std::uint64_t expires_in = 0;
  std::uint64_t refresh_skew_seconds = 0;
  RefreshStats stats;
  bool debug_enabled = false;
};
constexpr auto describe(std::type_identity<AuthDebugSnapshot>) {
  using namespace fields;
  using V = AuthDebugSnapshot;
  return table<V>("AuthDebugSnapshot", strict::Form::ObjectOnly, required("has_session", &V::has_session),
                  required("expires_in", &V::expires_in), required("refresh_skew_seconds", &V::refresh_skew_seconds),
                  embed(&V::stats), required("debug_enabled", &V::debug_enabled));
}
AuthDebugSnapshot auth_debug_snapshot(AuthState& st);

// Logout and unlock.
CmdResult<void> auth_logout(AuthState& st, bool everywhere);
CmdResult<SessionView> auth_biometric_unlock(AuthState& st, platform::UserPresence* presence);

// E-mail one-time codes.
CmdResult<void> auth_request_otp(AuthState& st, const std::string& email);
CmdResult<AuthOutcome> auth_verify_otp(AuthState& st, const std::string& email, const std::string& code);

// Password and authenticator.
CmdResult<AuthOutcome> auth_password_login(AuthState& st, const std::string& email, const std::string& password);
CmdResult<SessionView> auth_totp_verify(AuthState& st, const std::string& pre_auth_token,
                                        const std::optional<std::string>& code,
                                        const std::optional<std::string>& recovery_code);

// Identify and capabilities.
struct IdentifyResult {
  std::optional<std::string> provider_label;  // none: the password form
};
nlohmann::ordered_json to_json(const IdentifyResult& r);
CmdResult<IdentifyResult> auth_identify(AuthState& st, const std::string& email);

struct Capabilities {
  bool password = false;
  bool otp = false;
  bool totp = false;
  std::uint32_t password_min_length = 8;
};
constexpr auto describe(std::type_identity<Capabilities>) {
  using namespace fields;
  using V = Capabilities;
  return table<V>("Capabilities", strict::Form::ObjectOrArray, required("password", &V::password),
                  required("otp", &V::otp), required("totp", &V::totp),
                  optional("password_min_length", &V::password_min_length, std::uint32_t{8}));
}
std::optional<Capabilities> decode_capabilities(std::string_view text);
CmdResult<Capabilities> auth_capabilities(box::BoxStore& store);

// Directory sign-in.
// The first return marker the address contains, tested in order; none when it has none.
std::optional<std::string_view> return_marker(std::string_view url);
// An absolute http or https address (scheme compared ignoring case, a host present).
bool is_web_address(std::string_view url);
// What the page polls with while the sign-in window is open.
struct DirectoryTicket {
  std::string ticket;
};
constexpr auto describe(std::type_identity<DirectoryTicket>) {
  return fields::table<DirectoryTicket>("DirectoryTicket", strict::Form::ObjectOnly,
                                        fields::required("ticket", &DirectoryTicket::ticket));
}
CmdResult<DirectoryTicket> auth_directory_start(AuthState& st, platform::SignInWindows* windows,
                                                const std::string& email);
// {"pending": true} or an AuthOutcome.
CmdResult<nlohmann::ordered_json> auth_directory_poll(AuthState& st, const std::string& ticket);

// Enrolment codes.
struct EnrolmentInfo {
  std::string email;
  std::string expires_at;
};
constexpr auto describe(std::type_identity<EnrolmentInfo>) {
  using namespace fields;
  using V = EnrolmentInfo;
  return table<V>("EnrolmentInfo", strict::Form::ObjectOnly, required("email", &V::email),
                  required("expires_at", &V::expires_at));
}
CmdResult<EnrolmentInfo> auth_enrolment_peek(AuthState& st, const std::string& code);
CmdResult<SessionView> auth_enrolment_complete(AuthState& st, const std::string& code, const std::string& password);

// Password change.
CmdResult<void> auth_change_password(AuthState& st, const std::string& current_password,
                                     const std::string& new_password);

}  // namespace tavro::auth
