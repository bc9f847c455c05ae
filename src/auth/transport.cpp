/*
 * Makes the shared sign-in errors and sends the sign-in requests. The client is built first, so
 * when that fails the call ends before the base URL is asked for. The response status is not
 * looked at here: an answer with an error status goes back as a response, and the caller maps it.
 */
#include "auth/transport.h"

#include <fmt/format.h>

namespace tavro::auth {

CommandError not_authenticated() { return {"not_authenticated", "Not authenticated."}; }
CommandError not_implemented() { return {"not_implemented", std::string(kNotWired)}; }
CommandError rate_limited() { return {"rate_limited", std::string(kRateLimited)}; }
CommandError invalid_format() { return CommandError::network(std::string(kInvalidFormat)); }
CommandError connect_failed() { return CommandError::network(std::string(kConnectFailed)); }
CommandError unexpected_status(unsigned status) {
  return CommandError::network(fmt::format("Unexpected status code: {}", status));
}
CommandError clock_error(const std::string& why) { return CommandError::network("Clock error: " + why); }

Result<http::Client, CommandError> auth_http_client(const AuthState& st) {
  auto c = st.deps().http_client();
  if (!c) return err(CommandError::network("TLS client error: " + c.error()));
  return std::move(c).value();
}

std::string auth_url(const AuthState& st, std::string_view path) { return st.deps().base_url() + std::string(path); }

Result<Result<http::Response, http::Error>, CommandError> auth_send(const AuthState& st, AuthRequest req) {
  TAVRO_TRY(http::Client client, auth_http_client(st));
  http::Request r;
  r.method = std::move(req.method);
  r.url = auth_url(st, req.path);
  r.query = std::move(req.query);
  r.bearer = std::move(req.bearer);
  // The replace handler writes U+FFFD for invalid UTF-8 in a string, where the default one would
  // throw; -1 keeps the JSON on one line.
  if (req.body) r.body = http::JsonBody{req.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
  return client.send(std::move(r));
}

}  // namespace tavro::auth
