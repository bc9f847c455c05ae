#include "auth/box_link.h"
#include "auth/commands.h"

namespace tavro::auth {

// A plain box call without a token: the box HTTP core's error rules, no AuthState lock.
CmdResult<Capabilities> auth_capabilities(AuthState& st) {
  auto client = st.deps().http_client();
  if (!client) return err(CommandError::network("TLS client error: " + client.error()));
  http::Request req;
  req.url = st.deps().base_url() + "/v1/auth/capabilities";
  auto sent = client->send(std::move(req));
  if (!sent) return err(box_network_error_for_auth("Request failed: " + sent.error().display()));
  if (!sent->success()) {
    auto text = sent->text();
    return err(CommandError::from_status(sent->status(), text ? *text : std::string()));
  }
  auto body = sent->body();
  std::optional<Capabilities> caps = body ? decode_capabilities(*body) : std::nullopt;
  if (!caps) return err(CommandError::upstream("Failed to parse response: " + std::string(http::kDecodeError)));
  return *caps;
}

}  // namespace tavro::auth
