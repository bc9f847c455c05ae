/*
 * Turns each MCP command into one HTTP call to the box and its answer into a record or a
 * CommandError. A command builds a path, adds a JSON body where the call has one, and hands both
 * to box::box_call with a reader that fits the answer's shape: the whole body for the server list
 * and the inbound information, the content of "data" for the rest. Nothing is kept here between
 * calls; the caller's store is passed through each time. endpoint_url only joins text.
 */
#include "mcp/mcp_commands.h"

#include <nlohmann/json.hpp>

#include "box/base_url.h"
#include "box/box_http.h"
#include "core/json_write.h"
#include "core/text.h"

namespace tavro::mcp {

using box::BoxCall;

namespace {

// The name is encoded as one path segment, since a "/" in it would otherwise split the path.
// `rest` is appended as it is and must bring its own slash: "notes" and "/test" give
// "/v1/me/mcp/servers/notes/test".
std::string server_path(const std::string& name, std::string_view rest) {
  return "/v1/me/mcp/servers/" + encode_path_segment(name) + std::string(rest);
}

// The wrapped server record of set_my_token and set_enabled.
Result<McpServerView, CommandError> read_server_envelope(box::BoxStore& store, const BoxCall& call) {
  return box::box_call<McpServerView>(store, call, box::data_record<McpServerView>());
}

// Starting from an explicit object makes an empty map come out as {}; a default-constructed json
// would be null.
nlohmann::json map_json(const TextMap& m) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [k, v] : m) j[k] = v;
  return j;
}

}  // namespace

std::string my_token_body(const std::optional<std::string>& token, const std::optional<TextMap>& extra_headers,
                          const std::optional<TextMap>& values) {
  nlohmann::json body = nlohmann::json::object();
  // Values win over the other two arguments: token "t" together with values {"A":"1"} sends
  // {"values":{"A":"1"}} and drops the token.
  if (values) {
    body["values"] = map_json(*values);
  } else {
    // The token key is written even without a token, so no arguments at all give {"token":null}.
    // Absent extra headers leave their key out, while an empty map sends {}.
    body["token"] = token ? nlohmann::json(*token) : nlohmann::json(nullptr);
    if (extra_headers) body["extra_headers"] = map_json(*extra_headers);
  }
  return json_text(body);
}

std::string request_body(const std::string& name, const std::string& url, bool personal_token_intended) {
  return json_text(nlohmann::json{{"name", name}, {"personal_token_intended", personal_token_intended}, {"url", url}});
}

Result<McpServerListView, CommandError> list_own_servers(box::BoxStore& store) {
  return box::box_call<McpServerListView>(
      store, {.method = "GET", .path = "/v1/me/mcp/servers"},
      [](std::string_view body) { return strict::decode_value(body, record_reader<McpServerListView>()); });
}

Result<McpServerView, CommandError> set_my_token(box::BoxStore& store, const std::string& name,
                                                 const std::optional<std::string>& token,
                                                 const std::optional<TextMap>& extra_headers,
                                                 const std::optional<TextMap>& values) {
  return read_server_envelope(
      store,
      {.method = "PUT", .path = server_path(name, "/my-token"), .json = my_token_body(token, extra_headers, values)});
}

// Sends the wanted state, not a toggle, so a repeated call asks for the same state again.
Result<McpServerView, CommandError> set_enabled(box::BoxStore& store, const std::string& name, bool enabled) {
  return read_server_envelope(store, {.method = "PUT",
                                      .path = server_path(name, "/enabled"),
                                      .json = json_text(nlohmann::json{{"enabled", enabled}})});
}

Result<McpTestResult, CommandError> test_own_server(box::BoxStore& store, const std::string& name) {
  // No body at all: no Content-Type either.
  return box::box_call<McpTestResult>(store, {.method = "POST", .path = server_path(name, "/test")},
                                      box::data_record<McpTestResult>());
}

Result<std::vector<McpServerRequestView>, CommandError> list_requests(box::BoxStore& store) {
  return box::box_call<std::vector<McpServerRequestView>>(store, {.method = "GET", .path = "/v1/me/mcp/requests"},
                                                          box::data_record_list<McpServerRequestView>());
}

// The name travels in the body here, so it is not path-encoded as in server_path.
Result<McpServerRequestView, CommandError> create_request(box::BoxStore& store, const std::string& name,
                                                          const std::string& url, bool personal_token_intended) {
  return box::box_call<McpServerRequestView>(
      store,
      {.method = "POST", .path = "/v1/me/mcp/requests", .json = request_body(name, url, personal_token_intended)},
      box::data_record<McpServerRequestView>());
}

// Asks the same path that endpoint_url appends to the base URL; the two must change together.
Result<McpInboundInfo, CommandError> inbound_info(box::BoxStore& store) {
  return box::box_call<McpInboundInfo>(store, {.method = "GET", .path = "/v1/mcp"}, [](std::string_view body) {
    return strict::decode_value(body, record_reader<McpInboundInfo>());
  });
}

std::string endpoint_url(box::BoxStore& store) { return box::box_base_url(store) + "/v1/mcp"; }

}  // namespace tavro::mcp
