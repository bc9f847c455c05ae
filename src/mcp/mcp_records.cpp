/*
 * Reads the box's JSON objects into the MCP records and writes the records back as JSON with
 * ordered keys. A reader takes its fields by key from a strict::Object and passes an element
 * reader for nested lists; the `_or` calls supply a default for an absent key, and opt_text leaves
 * an empty optional. The writers add the same keys in the order the structs declare them, so a new
 * field needs its key in both directions. to_json returns a finished object, while write_record
 * adds to a writer that its caller owns.
 */
#include "mcp/mcp_records.h"

#include "core/json_write.h"

namespace tavro::mcp {

using strict::Form;
using strict::Object;

namespace {

// The braces fill the struct by position: both members are strings, so swapping them in the struct
// would swap their contents without a compile error.
McpUserVariable read_user_variable(Object& o) { return {o.text("name"), o.text("header")}; }

// Shared by the tools of a server and the tool_list of a test result, so a stricter rule here
// affects both answers.
McpListedTool read_tool(Object& o) { return {o.text("name"), o.text_or("description", "")}; }

}  // namespace

McpServerView read_server(Object& o) {
  McpServerView v;
  v.id = o.text("id");
  v.name = o.text("name");
  v.description = o.text("description");
  v.url = o.text("url");
  v.transport = o.text("transport");
  // This assignment replaces the struct's own initializer, so a changed default has to be changed
  // in both places.
  v.auth_mode = o.text_or("auth_mode", "person");
  v.has_extra_headers = o.boolean_or("has_extra_headers", false);
  // Required, unlike has_my_token below: an answer lacking has_my_token still decodes with false,
  // one lacking this key does not.
  v.has_auth_token = o.boolean("has_auth_token");
  v.has_my_token = o.boolean_or("has_my_token", false);
  v.user_variables = o.record_list_or("user_variables", "McpUserVariable", read_user_variable, Form::ObjectOnly);
  // The one flag here that defaults to true; with false, a server whose answer omits the key would
  // show as switched off.
  v.enabled_for_me = o.boolean_or("enabled_for_me", true);
  v.effective_credential = o.text_or("effective_credential", "");
  v.enabled = o.boolean("enabled");
  v.last_connected_at = o.opt_text("last_connected_at");
  v.last_error = o.opt_text("last_error");
  v.tools = o.record_list_or("tools", "McpListedTool", read_tool, Form::ObjectOnly);
  v.created_at = o.text("created_at");
  v.updated_at = o.text("updated_at");
  return v;
}

McpServerListView read_server_list(Object& o) {
  McpServerListView v;
  // One undecodable server fails the whole list; it is not skipped.
  v.data = o.record_list("data", "McpServerView", read_server, Form::ObjectOnly);
  v.outbound_enabled = o.boolean("outbound_enabled");
  return v;
}

McpTestResult read_test_result(Object& o) {
  McpTestResult v;
  v.ok = o.boolean("ok");
  // A number here, though the key of the same name in a server record holds a list. With "tools":3
  // and no tool_list the result is 3 and an empty list.
  v.tools = o.i64("tools");
  v.tool_list = o.record_list_or("tool_list", "McpListedTool", read_tool, Form::ObjectOnly);
  // Not checked against `ok`: a failed test without an error text still decodes, with an empty
  // optional.
  v.error = o.opt_text("error");
  v.credential = o.opt_text("credential");
  return v;
}

McpServerRequestView read_request(Object& o) {
  McpServerRequestView v;
  v.id = o.text("id");
  v.name = o.text("name");
  v.url = o.text("url");
  v.host = o.text("host");
  // Kept as plain text and not compared with server_id or resolved_at, which may be empty whatever
  // the status says.
  v.status = o.text("status");
  v.personal_token_intended = o.boolean("personal_token_intended");
  v.requester_user_id = o.text("requester_user_id");
  v.requester_email = o.opt_text("requester_email");
  v.requester_name = o.opt_text("requester_name");
  v.server_id = o.opt_text("server_id");
  v.created_at = o.text("created_at");
  v.resolved_at = o.opt_text("resolved_at");
  return v;
}

McpInboundInfo read_inbound_info(Object& o) {
  McpInboundInfo v;
  v.protocol = o.text("protocol");
  v.protocol_version = o.text("protocol_version");
  v.transport = o.text("transport");
  v.streaming = o.boolean("streaming");
  v.methods = o.text_list("methods");
  return v;
}

nlohmann::ordered_json to_json(const McpUserVariable& v) {
  return RecordWriter().add("name", v.name).add("header", v.header).take();
}

nlohmann::ordered_json to_json(const McpListedTool& v) {
  return RecordWriter().add("name", v.name).add("description", v.description).take();
}

// Defaults become visible on the way out: a server read without auth_mode is written with
// "auth_mode":"person". The order of the calls is the order of the keys.
void write_record(RecordWriter& w, const McpServerView& v) {
  w.add("id", v.id)
      .add("name", v.name)
      .add("description", v.description)
      .add("url", v.url)
      .add("transport", v.transport)
      .add("auth_mode", v.auth_mode)
      .add("has_extra_headers", v.has_extra_headers)
      .add("has_auth_token", v.has_auth_token)
      .add("has_my_token", v.has_my_token)
      .add("user_variables", v.user_variables)
      .add("enabled_for_me", v.enabled_for_me)
      .add("effective_credential", v.effective_credential)
      .add("enabled", v.enabled)
      .add("last_connected_at", v.last_connected_at)
      .add("last_error", v.last_error)
      .add("tools", v.tools)
      .add("created_at", v.created_at)
      .add("updated_at", v.updated_at);
}

void write_record(RecordWriter& w, const McpServerListView& v) {
  w.add("data", v.data).add("outbound_enabled", v.outbound_enabled);
}

void write_record(RecordWriter& w, const McpTestResult& v) {
  w.add("ok", v.ok)
      .add("tools", v.tools)
      .add("tool_list", v.tool_list)
      .add("error", v.error)
      .add("credential", v.credential);
}

// Empty optionals keep their key and are written as null, so a request without a requester_email
// gives "requester_email":null.
nlohmann::ordered_json to_json(const McpServerRequestView& v) {
  return RecordWriter()
      .add("id", v.id)
      .add("name", v.name)
      .add("url", v.url)
      .add("host", v.host)
      .add("status", v.status)
      .add("personal_token_intended", v.personal_token_intended)
      .add("requester_user_id", v.requester_user_id)
      .add("requester_email", v.requester_email)
      .add("requester_name", v.requester_name)
      .add("server_id", v.server_id)
      .add("created_at", v.created_at)
      .add("resolved_at", v.resolved_at)
      .take();
}

void write_record(RecordWriter& w, const McpInboundInfo& v) {
  w.add("protocol", v.protocol)
      .add("protocol_version", v.protocol_version)
      .add("transport", v.transport)
      .add("streaming", v.streaming)
      .add("methods", v.methods);
}

}  // namespace tavro::mcp
