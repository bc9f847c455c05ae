#include "box/box_http.h"

#include <fmt/format.h>

namespace tavro::box {

Result<std::string, CommandError> bearer_token(BoxStore& store) {
  std::optional<std::string> token = store.fresh_access_token();
  if (!token) return err(CommandError::auth_required());
  return std::move(*token);
}

Result<http::Client, std::string> box_http_client(BoxStore& store) {
  http::ClientOptions options;
  if (store.deps().client_timeout) options.timeout = *store.deps().client_timeout;
  std::optional<BoxRecord> active = store.active();
  // Only the exact scheme "https" selects the pinned client; "HTTPS" gets the standard one.
  if (active && active->scheme == "https" && active->pinned_cert_sha256)
    options.tls.pin_sha256_hex = *active->pinned_cert_sha256;
  return http::Client(std::move(options));
}

Result<http::Client, CommandError> box_client(BoxStore& store) {
  auto client = box_http_client(store);
  if (!client) return err(box_network_error(store, fmt::format("TLS client error: {}", client.error())));
  return std::move(client).value();
}

CommandError box_network_error(BoxStore& store, std::string message) {
  store.forget_resolved_host();
  return CommandError::network(std::move(message));
}

CommandError parse_failure(std::string_view client_text) {
  return CommandError::upstream(fmt::format("Failed to parse response: {}", client_text));
}

Result<http::Response, CommandError> box_send(BoxStore& store, const BoxCall& call) {
  std::optional<std::string> token;
  if (call.authorized) {
    TAVRO_TRY(token, bearer_token(store));
  }
  TAVRO_TRY(auto client, box_client(store));

  http::Request request;
  request.method = call.method;
  request.url = box_base_url(store) + call.path;
  request.query = call.query;
  request.bearer = std::move(token);
  if (call.json)
    request.body = http::JsonBody{*call.json};
  else
    request.body = call.body;
  request.timeout = call.timeout;
  request.rate_floor = call.rate_floor;

  auto response = client.send(std::move(request));
  if (!response) return err(box_network_error(store, fmt::format("Request failed: {}", response.error().display())));
  if (!response->success()) {
    // The message is the body, its first 64 KiB at most (an endless body is never waited out).
    auto text = response->message_text();
    return err(CommandError::from_status(response->status(), text ? std::move(text).value() : std::string()));
  }
  return std::move(response).value();
}

Result<std::string, CommandError> read_box_body(http::Response& response) {
  // Past the cap the answer is undecodable like any other (the client stops reading).
  auto body = response.body(http::kMaxJsonBodyBytes);
  if (!body) {
    // A body that broke off keeps the client's own text; every other failure to read or
    // decode it reads as the decoding failure.
    const http::Error& e = body.error();
    return err(parse_failure(e.kind == http::Error::Kind::Body ? std::string_view(e.text) : http::kDecodeError));
  }
  return std::move(body).value();
}

Result<void, CommandError> box_call_no_content(BoxStore& store, const BoxCall& call) {
  TAVRO_TRY_VOID(box_send(store, call));
  return {};
}

Result<JsonText, CommandError> box_call_dynamic(BoxStore& store, const BoxCall& call) {
  return box_call<JsonText>(store, call, [](std::string_view body) { return strict::dynamic_text(body); });
}

}  // namespace tavro::box
