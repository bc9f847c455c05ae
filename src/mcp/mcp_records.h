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

#include "core/json_write.h"
#include "core/strict_json.h"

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

McpServerView read_server(strict::Object& o);
McpServerListView read_server_list(strict::Object& o);
McpTestResult read_test_result(strict::Object& o);
McpServerRequestView read_request(strict::Object& o);
McpInboundInfo read_inbound_info(strict::Object& o);

nlohmann::ordered_json to_json(const McpUserVariable& v);
nlohmann::ordered_json to_json(const McpListedTool& v);
void write_record(RecordWriter& w, const McpServerView& v);
void write_record(RecordWriter& w, const McpServerListView& v);
void write_record(RecordWriter& w, const McpTestResult& v);
nlohmann::ordered_json to_json(const McpServerRequestView& v);
void write_record(RecordWriter& w, const McpInboundInfo& v);

}  // namespace tavro::mcp
