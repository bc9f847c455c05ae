#pragma once
// The sign-in transport: its own client and URLs beside the box HTTP core. Unlike box
// calls, a failed client build or send here never makes the box store forget its host.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "auth/auth_state.h"
#include "core/command_error.h"
#include "core/result.h"
#include "http/client.h"

namespace tavro::auth {

// Texts shared by the sign-in calls.
inline constexpr std::string_view kConnectFailed = "Failed to connect to authentication server";
inline constexpr std::string_view kInvalidFormat = "Invalid response format from server";
inline constexpr std::string_view kRateLimited = "Rate limit exceeded. Please try again later.";
inline constexpr std::string_view kInvalidCode = "Invalid or expired code.";
inline constexpr std::string_view kNotWired = "On-box adapter not wired yet.";

CommandError not_authenticated();
CommandError not_implemented();
CommandError rate_limited();
CommandError invalid_format();
CommandError connect_failed();
CommandError unexpected_status(unsigned status);
CommandError clock_error(const std::string& why);

// The box client (pinned for an enrolled HTTPS box); "TLS client error: {}" when it
// cannot be built.
Result<http::Client, CommandError> auth_http_client(const AuthState& st);
// The box's base URL followed directly by `path`.
std::string auth_url(const AuthState& st, std::string_view path);

struct AuthRequest {
  std::string method = "POST";
  std::string path;
  // Sent as JSON with keys in byte order; none sends no body at all.
  std::optional<nlohmann::json> body;
  http::Headers query;
  std::optional<std::string> bearer;
};

// Builds the client and sends; a client failure is a CommandError, a transport failure
// an http::Error the caller words itself.
Result<Result<http::Response, http::Error>, CommandError> auth_send(const AuthState& st, AuthRequest req);

}  // namespace tavro::auth
