#pragma once
// The environment switches of the token logic and the trace writer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::auth {

class AuthState;

inline constexpr std::uint64_t kDefaultSkew = 450;

// TAVRO_AUTH_REFRESH_SKEW_SECONDS: trimmed of Unicode white space, an optional "+", then
// digits only, within 64 bits and not zero; anything else (or unset) is 450.
std::uint64_t parse_refresh_skew(std::optional<std::string_view> value);
// TAVRO_AUTH_DEBUG: off when unset, not UTF-8, or (trimmed) "", "0", "no", "false"
// exactly; any other value turns the trace on.
bool parse_auth_debug(std::optional<std::string_view> value);

// Worked out once per process from the environment.
std::uint64_t refresh_skew(const AuthState& st);
bool auth_debug_enabled();

// "[auth-trace t={unix}] {message}\n" with control characters escaped.
std::string trace_line(std::uint64_t unix, std::string_view message);

// A box answer made fit for a trace line: string values under keys containing "token" or
// "password" (any case) replaced, invalid UTF-8 replaced, capped at about 1 KiB.
std::string redact_body(std::string_view body);

// One line to standard error in a single write(2), so lines of threads never interleave.
void write_stderr_line(std::string_view line);

}  // namespace tavro::auth
