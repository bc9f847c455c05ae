#pragma once
// Commands of the account, MCP and skills families run through the real command table
// against a fake box over loopback HTTP: TAVRO_BOX_URL names the fake, no box.json exists, and
// the session hook answers a far-from-expiry token (or none), so nothing probes or refreshes.
//
//   class MyTest : public fakebox::BoxCommandTest {};
//   TEST_F(MyTest, X) {
//     box.on("GET", "/v1/me", FakeBox::json(200, R"({"data":{...}})"));
//     auto r = call("account_get_me");
//     EXPECT_EQ(r.json, R"({"id":...})");
//   }
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "box/box_store.h"
#include "box/session_link.h"
#include "fakebox/fake_box.h"
#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "support/call_command.h"

namespace tavro::fakebox {

inline constexpr const char* kTestToken = "tok-secret-123";

// A session whose token is handed out while signed in.
class TokenSession final : public box::SessionLink {
 public:
  std::optional<std::string> fresh_access_token() override {
    return signed_in ? std::optional<std::string>(kTestToken) : std::nullopt;
  }
  void sign_out_locally() override { signed_in = false; }
  std::atomic<bool> signed_in{true};
};

class BoxCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TAVRO_BOX_URL", box.url().c_str(), 1);
    ctx.box = box::BoxStore::create();
    ctx.box->attach_session(session);
  }
  void TearDown() override { unsetenv("TAVRO_BOX_URL"); }

  void sign_in(bool on) { session->signed_in = on; }
  // Box calls wait `wait` instead of the client's 15 s (a new store on the same session).
  void shorten_client_wait(std::chrono::milliseconds wait) {
    ctx.box = box::BoxStore::create({.client_timeout = wait});
    ctx.box->attach_session(session);
  }

  ipc::Reply call(const std::string& cmd, nlohmann::json args = nlohmann::json::object()) {
    return tavro::testing::call_command(table, ctx, cmd, std::move(args));
  }

  // The one request the fake recorded (fails the test when there is not exactly one).
  Recorded only_request() const {
    auto all = box.requests();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? Recorded{} : all.front();
  }

  FakeBox box;
  std::shared_ptr<TokenSession> session = std::make_shared<TokenSession>();
  ipc::CommandTable table = ipc::build_command_table();
  ipc::AppContext ctx;
};

// The error answer {"code":..., "message":...} as JSON text.
inline std::string error_json(const std::string& code, const std::string& message) {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  return j.dump();
}

inline const std::string kDecodeFailure =
    error_json("upstream_error", "Failed to parse response: error decoding response body");

}  // namespace tavro::fakebox
