// The families of this folder in the command table: modes, and the session taken first.
#include <gtest/gtest.h>

#include "fakebox/box_command_env.h"

namespace tavro::account {
namespace {

using fakebox::BoxCommandTest;
using nlohmann::json;
using namespace ::tavro::testing::matchers;

// Every box call of the account, MCP and skill families with arguments that decode.
const std::vector<std::pair<std::string, json>> kBoxCalls = {
    {"account_get_me", json::object()},
    {"account_get_usage", {{"days", 7}}},
    {"account_get_leaderboard", json::object()},
    {"account_list_api_keys", json::object()},
    {"account_create_api_key", {{"name", "n"}}},
    {"account_revoke_api_key", {{"keyId", "k"}}},
    {"totp_enroll", json::object()},
    {"totp_confirm", {{"code", "1"}}},
    {"mcp_list_own_servers", json::object()},
    {"mcp_set_my_token", {{"name", "s"}, {"token", "t"}}},
    {"mcp_set_enabled", {{"name", "s"}, {"enabled", true}}},
    {"mcp_test_own_server", {{"name", "s"}}},
    {"mcp_list_requests", json::object()},
    {"mcp_create_request", {{"name", "s"}, {"url", "https://x"}, {"personalTokenIntended", false}}},
    {"mcp_inbound_info", json::object()},
    {"skills_list", json::object()},
    {"skills_get", {{"name", "s"}}},
    {"skills_list_own", json::object()},
    {"skills_get_own", {{"name", "s"}}},
    {"skills_create_own", {{"name", "s"}, {"description", "d"}}},
    {"skills_update_own", {{"name", "s"}}},
    {"skills_delete_own", {{"name", "s"}}},
    {"skills_upload_own_resource", {{"name", "s"}, {"filename", "f"}, {"mime", "bad"}, {"bytes", json::array()}}},
    {"skills_delete_own_resource", {{"name", "s"}, {"resourceId", "r"}}},
};

class FamilyTable : public BoxCommandTest {};

// The 28 are the 24 entries of kBoxCalls, two synchronous commands and two of the protected store.
// A command added to the table is not noticed here until it is listed.
TEST_F(FamilyTable, ModesOfAllTwentyEightCommands) {
  for (const auto& [name, args] : kBoxCalls) {
    const auto* spec = table.find(name);
    // Has to be an ASSERT: an unknown name gives a null pointer, and the next line reads through
    // it.
    ASSERT_NE(spec, nullptr) << name;
    EXPECT_EQ(spec->mode, ipc::Mode::Async) << name;
  }
  for (const char* name : {"copy_api_key_30s", "mcp_endpoint_url"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->mode, ipc::Mode::Sync) << name;
  }
  // These two are asynchronous as well but are not in kBoxCalls, so the session test below does
  // not call them.
  for (const char* name : {"protected_store_get", "protected_store_set"}) {
    ASSERT_NE(table.find(name), nullptr) << name;
    EXPECT_EQ(table.find(name)->mode, ipc::Mode::Async) << name;
  }
}

// Signing out first makes every call in the list end with the same error, whatever its arguments.
TEST_F(FamilyTable, WithoutASessionNothingLeavesTheMachine) {
  sign_in(false);
  for (const auto& [name, args] : kBoxCalls)
    EXPECT_THAT(call(name, args), FailsWith("unauthorized", "Authentication required")) << name;
  // The error alone would not prove that the box was left alone; the connection count does.
  EXPECT_EQ(box.connections(), 0);
  // The endpoint address needs no session and ignores its arguments.
  EXPECT_EQ(call("mcp_endpoint_url", {{"x", 1}}).json, "\"" + box.url() + "/v1/mcp\"");
  // Still zero after a successful answer, so the address is put together locally without asking
  // the box.
  EXPECT_EQ(box.connections(), 0);
}

TEST_F(FamilyTable, EndpointAddressTakesTheBaseAsItStands) {
  // The variable belongs to the whole process, and the 1 overwrites a value already set. The base
  // ends in a slash and the path starts with one, so the double slash in the expected text shows
  // that the base is not tidied.
  setenv("TAVRO_BOX_URL", "http://10.0.0.1:3000/", 1);
  EXPECT_EQ(call("mcp_endpoint_url").json, R"("http://10.0.0.1:3000//v1/mcp")");
  unsetenv("TAVRO_BOX_URL");
  // With the variable gone the loopback default applies. Null arguments are accepted just like an
  // empty object.
  EXPECT_EQ(call("mcp_endpoint_url", json(nullptr)).json, R"("http://127.0.0.1:3000/v1/mcp")");
}

}  // namespace
}  // namespace tavro::account
