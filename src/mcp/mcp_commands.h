#pragma once
// Bodies of the MCP commands: the user's servers (list, personal credentials, switch, test),
// requests for new servers, the box's inbound MCP information and its endpoint address.
// Argument decoding and the pool belong to the command table (ipc/commands_mcp.cpp).
// Credentials (token, values, extra header values) go into the request body only; they are
// never logged and never part of an error text.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "box/box_store.h"
#include "core/command_error.h"
#include "core/result.h"
#include "mcp/mcp_records.h"

namespace tavro::mcp {

// A map argument: keys in byte order, as they are written into a body.
using TextMap = std::map<std::string, std::string>;

Result<McpServerListView, CommandError> list_own_servers(box::BoxStore& store);
Result<McpServerView, CommandError> set_my_token(box::BoxStore& store, const std::string& name,
                                                 const std::optional<std::string>& token,
                                                 const std::optional<TextMap>& extra_headers,
                                                 const std::optional<TextMap>& values);
Result<McpServerView, CommandError> set_enabled(box::BoxStore& store, const std::string& name, bool enabled);
Result<McpTestResult, CommandError> test_own_server(box::BoxStore& store, const std::string& name);

Result<std::vector<McpServerRequestView>, CommandError> list_requests(box::BoxStore& store);
Result<McpServerRequestView, CommandError> create_request(box::BoxStore& store, const std::string& name,
                                                          const std::string& url, bool personal_token_intended);
Result<McpInboundInfo, CommandError> inbound_info(box::BoxStore& store);
// The box's base URL and "/v1/mcp", with no slash check; no token, no request, never fails
// (the base URL may probe the box's host names first).
std::string endpoint_url(box::BoxStore& store);

// The body of set_my_token: {"values": {...}} when values are given (an empty map counts),
// else {"token": text or null} and "extra_headers" when given. Keys in byte order throughout.
std::string my_token_body(const std::optional<std::string>& token, const std::optional<TextMap>& extra_headers,
                          const std::optional<TextMap>& values);
// {"name", "personal_token_intended", "url"}, all three always.
std::string request_body(const std::string& name, const std::string& url, bool personal_token_intended);

}  // namespace tavro::mcp
