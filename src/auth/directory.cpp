#include <array>

#include "auth/commands.h"
#include "auth/transport.h"
#include "auth/verify.h"
#include "core/json_write.h"
#include "core/record_fields.h"
#include "core/strict_json.h"
#include "core/text.h"
#include "platform/sign_in_window.h"

namespace tavro::auth {

using nlohmann::json;

namespace {

// The box's answer to starting a directory sign-in: the address to open and the ticket to poll.
struct StartAnswer {
  std::string url;
  std::string ticket;
};
constexpr auto describe(std::type_identity<StartAnswer>) {
  using namespace fields;
  return table<StartAnswer>("Body", strict::Form::ObjectOnly, required("url", &StartAnswer::url),
                            required("ticket", &StartAnswer::ticket));
}

}  // namespace

std::optional<std::string_view> return_marker(std::string_view url) {
  static constexpr std::array<std::string_view, 3> kMarkers{"app_return=1", "directory_error=1", "no_console=1"};
  for (std::string_view m : kMarkers)
    if (url.find(m) != std::string_view::npos) return m;
  return std::nullopt;
}

bool is_web_address(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(url.substr(0, colon));
  if (scheme != "http" && scheme != "https") return false;
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || authority.front() == ':') return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;  // no blanks or control bytes in an address
  return true;
}

CmdResult<DirectoryTicket> auth_directory_start(AuthState& st, platform::SignInWindows* windows,
                                                const std::string& email) {
  std::string url, ticket;
  {
    auto g = st.lock();
    if (g->mock) return err(not_implemented());
    TAVRO_TRY(auto sent,
              auth_send(st, {"POST", "/v1/auth/oidc/start", json{{"client", "app"}, {"email", email}}, {}, {}}));
    if (!sent) return err(connect_failed());
    if (sent->status() != 200) return err(CommandError::network("Could not start Microsoft sign-in."));
    auto body = sent->body();
    if (!body) return err(invalid_format());
    auto decoded = strict::decode_value(*body, record_reader<StartAnswer>());
    if (!decoded) return err(invalid_format());
    url = std::move(decoded.value().url);
    ticket = std::move(decoded.value().ticket);
  }
  // The window is opened without the lock: the UI thread must never wait for it.
  // Only web addresses open: a javascript: or file: address handed out by a box must not run.
  const CommandError cannot_open = CommandError::network("Could not open Microsoft sign-in.");
  if (!is_web_address(url) || !windows || !windows->open(url)) return err(cannot_open);
  return DirectoryTicket{std::move(ticket)};
}

CmdResult<nlohmann::ordered_json> auth_directory_poll(AuthState& st, const std::string& ticket) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  const nlohmann::ordered_json pending{{"pending", true}};
  if (mode.mock) return pending;
  TAVRO_TRY(auto sent, auth_send(st, {"GET", "/v1/auth/oidc/result", std::nullopt, {{"ticket", ticket}}, {}}));
  if (!sent) return err(connect_failed());
  if (sent->status() != 200) return err(CommandError::network("Could not finish Microsoft sign-in."));
  auto body = sent->body();
  if (!body) return err(invalid_format());
  // Read as a dynamic value, not a field table: "pending" may hold anything (only true is
  // pending, and a repeated key's last value counts), and everything else is the sign-in
  // answer, which apply_verify_response reads strictly.
  auto doc = strict::parse_dynamic(*body);
  if (!doc) return err(invalid_format());
  const json& v = doc.value();
  if (v.is_object() && v.contains("pending") && v["pending"] == true) return pending;
  TAVRO_TRY(AuthOutcome outcome, apply_verify_response(st, mode, *body));
  return to_json(outcome);
}

}  // namespace tavro::auth
