/*
 * Reads the environment switches for authentication and prepares text for the trace log. The
 * parsers take the raw value as an argument, while auth_debug_enabled and refresh_skew read the
 * environment once and keep the result for the process. trace_line and redact_body turn messages
 * and box answers into bounded or single-line output.
 */
#include "auth/switches.h"

#include "core/strict_json.h"

#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/auth_state.h"
#include "core/text.h"
#include "core/write_all.h"

namespace tavro::auth {
namespace {

std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string_view(v);
}

bool secret_key(std::string_view key) {
  // Lower-cased first, so "Access_Token" matches as well as "refresh_token".
  const std::string lower = ascii_lower(key);
  return lower.find("token") != std::string::npos || lower.find("password") != std::string::npos;
}

// Edits the document in place and calls itself for nested values, so its depth follows the nesting
// of the input.
void redact(nlohmann::json& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (secret_key(it.key()) && it->is_string())
        *it = "[redacted]";
      else
        redact(*it);
    }
  } else if (v.is_array()) {
    for (auto& x : v) redact(x);
  }
}

constexpr size_t kTraceCap = 1024;

}  // namespace

std::uint64_t parse_refresh_skew(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return kDefaultSkew;
  std::string_view t = trim_white_space(*value);
  // One leading plus sign is accepted; a lone "+" is then empty and gives the default.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return kDefaultSkew;
  std::uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return kDefaultSkew;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying. With v = 1844674407370955161, a next digit of 5 just reaches the
    // 64-bit maximum and passes, while 6 would overflow and gives the default.
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return kDefaultSkew;
    v = v * 10 + d;
  }
  // Zero counts as unset, so the skew is at least 1 if kDefaultSkew is.
  return v == 0 ? kDefaultSkew : v;
}

bool parse_auth_debug(std::optional<std::string_view> value) {
  if (!value || !is_valid_utf8(*value)) return false;
  std::string_view t = trim_white_space(*value);
  // The words are compared case-sensitively: "false" is off, but "False" or other text is on.
  return !(t.empty() || t == "0" || t == "no" || t == "false");
}

bool auth_debug_enabled() {
  static const bool on = parse_auth_debug(env("TAVRO_AUTH_DEBUG"));
  return on;
}

std::uint64_t refresh_skew(const AuthState& st) {
  static std::once_flag once;
  static std::uint64_t skew = kDefaultSkew;
  // The first caller resolves and traces the value; later changes to the environment have no
  // effect.
  std::call_once(once, [&] {
    skew = parse_refresh_skew(env("TAVRO_AUTH_REFRESH_SKEW_SECONDS"));
    st.trace(fmt::format("refresh skew resolved to {}s", skew));
  });
  return skew;
}

std::string trace_line(std::uint64_t unix, std::string_view message) {
  std::string out = fmt::format("[auth-trace t={}] ", unix);
  for (const unsigned char c : lossy_utf8(message)) {
    // Control characters are written as \x and hex digits, so a message containing a newline still
    // takes one line.
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      append_hex(out, {&c, 1});
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '\n';
  return out;
}

std::string redact_body(std::string_view body) {
  std::string text;
  // The strict parser bounds the nesting, so a hostile body cannot exhaust the stack here.
  auto parsed = strict::parse_dynamic(body);
  if (parsed && (parsed->is_object() || parsed->is_array())) {
    nlohmann::json doc = std::move(parsed).value();
    redact(doc);
    // The replace handler puts a substitute for invalid UTF-8, where the default handler would
    // throw.
    text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } else {
    text = lossy_utf8(body);
  }
  if (text.size() <= kTraceCap) return text;
  // A 3000-byte text is cut to at most 1024 bytes and followed by "… (3000 bytes)"; the size is
  // that of the text after redaction.
  return fmt::format("{}… ({} bytes)", cut_utf8(text, kTraceCap), text.size());
}

void write_stderr_line(std::string_view line) { (void)write_all(STDERR_FILENO, line); }

}  // namespace tavro::auth
