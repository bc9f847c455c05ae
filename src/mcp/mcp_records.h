#pragma once
// The MCP records read from the box and written back to the interface with every key, in the
// order declared here. Reading is strict, as for every box record: a record is a JSON object,
// unknown keys are skipped, a listed key given twice, a required key absent or null, a
// defaulted key present but null, or an integer with a fraction, an exponent or beyond int64
// makes the whole answer undecodable.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/record_fields.h"

namespace tavro::mcp {

struct McpUserVariable {
  std::string name;
  std::string header;
};

struct McpListedTool {
  std::string name;
  std::string description;  // absent: ""
};

struct McpServerView {
  std::string id;
  std::string name;
  std::string description;
  std::string url;
  std::string transport;
  std::string auth_mode = "person";  // absent: "person"
  bool has_extra_headers = false;
  bool has_auth_token = false;
  bool has_my_token = false;
  std::vector<McpUserVariable> user_variables;
  bool enabled_for_me = true;  // absent: true
  std::string effective_credential;
  bool enabled = false;
  std::optional<std::string> last_connected_at;
  std::optional<std::string> last_error;
  std::vector<McpListedTool> tools;
  std::string created_at;
  std::string updated_at;
};

// The answer of the server list, not wrapped: its own "data" holds the list.
struct McpServerListView {
  std::vector<McpServerView> data;
  bool outbound_enabled = false;
};

struct McpTestResult {
  bool ok = false;
  std::int64_t tools = 0;  // as the box counts; never derived from tool_list
  std::vector<McpListedTool> tool_list;
  std::optional<std::string> error;
  std::optional<std::string> credential;
};

struct McpServerRequestView {
  std::string id;
  std::string name;
  std::string url;
  std::string host;
  std::string status;
  bool personal_token_intended = false;
  std::string requester_user_id;
  std::optional<std::string> requester_email;
  std::optional<std::string> requester_name;
  std::optional<std::string> server_id;
  std::string created_at;
  std::optional<std::string> resolved_at;
};

struct McpInboundInfo {
  std::string protocol;
  std::string protocol_version;
  std::string transport;
  bool streaming = false;
  std::vector<std::string> methods;
};

// The field tables: key order, rules and defaults of each record, for its reader and writer.
using fields::to_json;

constexpr auto describe(std::type_identity<McpUserVariable>) {
  using namespace fields;
  using V = McpUserVariable;
  return table<V>("McpUserVariable", strict::Form::ObjectOnly, required("name", &V::name),
                  required("header", &V::header));
}

constexpr auto describe(std::type_identity<McpListedTool>) {
  using namespace fields;
  using V = McpListedTool;
  return table<V>("McpListedTool", strict::Form::ObjectOnly, required("name", &V::name),
                  optional("description", &V::description));
}

constexpr auto describe(std::type_identity<McpServerView>) {
  using namespace fields;
  using V = McpServerView;
  return table<V>(
      "McpServerView", strict::Form::ObjectOnly, required("id", &V::id), required("name", &V::name),
      required("description", &V::description), required("url", &V::url), required("transport", &V::transport),
      optional("auth_mode", &V::auth_mode, "person"), optional("has_extra_headers", &V::has_extra_headers),
      required("has_auth_token", &V::has_auth_token), optional("has_my_token", &V::has_my_token),
      optional("user_variables", &V::user_variables), optional("enabled_for_me", &V::enabled_for_me, true),
      optional("effective_credential", &V::effective_credential), required("enabled", &V::enabled),
      nullable("last_connected_at", &V::last_connected_at), nullable("last_error", &V::last_error),
      optional("tools", &V::tools), required("created_at", &V::created_at), required("updated_at", &V::updated_at));
}

constexpr auto describe(std::type_identity<McpServerListView>) {
  using namespace fields;
  using V = McpServerListView;
  return table<V>("McpServerListView", strict::Form::ObjectOnly, required("data", &V::data),
                  required("outbound_enabled", &V::outbound_enabled));
}

constexpr auto describe(std::type_identity<McpTestResult>) {
  using namespace fields;
  using V = McpTestResult;
  return table<V>("McpTestResult", strict::Form::ObjectOnly, required("ok", &V::ok), required("tools", &V::tools),
                  optional("tool_list", &V::tool_list), nullable("error", &V::error),
                  nullable("credential", &V::credential));
}

constexpr auto describe(std::type_identity<McpServerRequestView>) {
  using namespace fields;
  using V = McpServerRequestView;
  return table<V>("McpServerRequestView", strict::Form::ObjectOnly, required("id", &V::id), required("name", &V::name),
                  required("url", &V::url), required("host", &V::host), required("status", &V::status),
                  required("personal_token_intended", &V::personal_token_intended),
                  required("requester_user_id", &V::requester_user_id),
                  nullable("requester_email", &V::requester_email), nullable("requester_name", &V::requester_name),
                  nullable("server_id", &V::server_id), required("created_at", &V::created_at),
                  nullable("resolved_at", &V::resolved_at));
}

constexpr auto describe(std::type_identity<McpInboundInfo>) {
  using namespace fields;
  using V = McpInboundInfo;
  return table<V>("McpInboundInfo", strict::Form::ObjectOnly, required("protocol", &V::protocol),
                  required("protocol_version", &V::protocol_version), required("transport", &V::transport),
                  required("streaming", &V::streaming), required("methods", &V::methods));
}

}  // namespace tavro::mcp
