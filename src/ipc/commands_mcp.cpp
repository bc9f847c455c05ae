// The MCP family: the user's servers, requests for new ones, the inbound information and the
// endpoint address.
#include "ipc/command_table.h"
#include "mcp/mcp_commands.h"

namespace tavro::ipc {

namespace {

// Converts the reader's pairs into the map type the MCP calls take, keeping "not given" apart from
// "given but empty".
std::optional<mcp::TextMap> text_map(const ArgReader& a, std::string_view key) {
  auto pairs = a.opt_text_map(key);
  // An absent argument stays absent; returning an empty map here would make it look like a map the
  // page had sent with no entries.
  if (!pairs) return std::nullopt;
  return mcp::TextMap(pairs->begin(), pairs->end());
}

}  // namespace

// Registers the MCP commands, whose handlers read their arguments and forward them to the mcp
// functions with the shared box. Apart from the endpoint address, which is answered in place, they
// run on the pool. Failures thrown while decoding or running are turned into replies by the
// dispatcher, so the handlers catch nothing themselves.
void register_mcp_commands(CommandTable& table) {
  table.add("mcp_list_own_servers", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(mcp::list_own_servers(*c.box)); });
  table.add("mcp_set_my_token", Mode::Async,
            {{"name", ArgKind::Text},
             {"token", ArgKind::OptText},
             {"extraHeaders", ArgKind::OptTextMap},
             {"values", ArgKind::OptTextMap}},
            [](const ArgReader& a, AppContext& c) {
              std::string name = a.text("name");
              // Just the name is required; token, extraHeaders and values may each be missing, and
              // a missing one reaches set_my_token as nullopt.
              auto token = a.opt_text("token");
              auto extra_headers = text_map(a, "extraHeaders");
              auto values = text_map(a, "values");
              return Reply::from(mcp::set_my_token(*c.box, name, token, extra_headers, values));
            });
  table.add("mcp_set_enabled", Mode::Async, {{"name", ArgKind::Text}, {"enabled", ArgKind::Bool}},
            [](const ArgReader& a, AppContext& c) {
              std::string name = a.text("name");
              // The flag is a required Bool, so the page states the wanted state outright; this is
              // no toggle, and repeating a call asks for the same state again.
              bool enabled = a.boolean("enabled");
              return Reply::from(mcp::set_enabled(*c.box, name, enabled));
            });
  table.add("mcp_test_own_server", Mode::Async, {{"name", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    std::string name = a.text("name");
    return Reply::from(mcp::test_own_server(*c.box, name));
  });
  table.add("mcp_list_requests", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(mcp::list_requests(*c.box)); });
  table.add("mcp_create_request", Mode::Async,
            {{"name", ArgKind::Text}, {"url", ArgKind::Text}, {"personalTokenIntended", ArgKind::Bool}},
            [](const ArgReader& a, AppContext& c) {
              // Read one by one in declared order, which fixes which refusal the page sees when
              // several arguments are bad.
              std::string name = a.text("name");
              std::string url = a.text("url");
              bool personal = a.boolean("personalTokenIntended");
              return Reply::from(mcp::create_request(*c.box, name, url, personal));
            });
  table.add("mcp_inbound_info", Mode::Async, {},
            [](const ArgReader&, AppContext& c) { return Reply::from(mcp::inbound_info(*c.box)); });
  // No arguments are decoded; any the page passes are ignored.
  table.add("mcp_endpoint_url", Mode::Sync, {},
            [](const ArgReader&, AppContext& c) { return Reply::value(nlohmann::json(mcp::endpoint_url(*c.box))); });
}

}  // namespace tavro::ipc
