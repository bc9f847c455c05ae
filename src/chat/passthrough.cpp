#include "box/base_url.h"
#include "box/box_http.h"
#include "chat/commands.h"
#include "core/json_write.h"

namespace tavro::chat {

using nlohmann::json;

Result<JsonText, CommandError> list_models(box::BoxStore& store) {
  return box::box_call_dynamic(store, {.method = "GET", .path = "/v1/models"});
}

Result<JsonText, CommandError> completions(box::BoxStore& store, const json& body) {
  // Sent exactly as the page gave it: no "stream", model or default of our own.
  return box::box_call_dynamic(store, {.method = "POST", .path = "/v1/chat/completions", .json = json_text(body)});
}

Result<JsonText, CommandError> me(box::BoxStore& store) {
  return box::box_call_dynamic(store, {.method = "GET", .path = "/v1/me"});
}

ChatCapabilities capabilities(box::BoxStore& store) {
  try {
    auto token = box::bearer_token(store);
    if (!token) return {};
    auto client = box::box_client(store);  // a failure here forgets the chosen host, as for any call
    if (!client) return {};
    http::Request request;
    request.url = box::box_base_url(store) + "/v1/chat/capabilities";
    request.bearer = std::move(token).value();
    // A send failure does not forget the chosen host here: the features are only optional.
    auto response = client->send(std::move(request));
    if (!response || !response->success()) return {};
    auto body = response->body();
    if (!body) return {};
    auto caps = decode_capabilities(body.value());
    return caps ? caps.value() : ChatCapabilities{};
  } catch (...) {
    return {};
  }
}

}  // namespace tavro::chat
