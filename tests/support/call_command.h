#pragma once
// One command through the real dispatcher, waiting for its answer (suites that link the
// command layer include this).
//
//   ipc::Reply r = tavro::testing::call_command(table, ctx, "box_current", json::object());
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/command_table.h"
#include "ipc/dispatch.h"

namespace tavro::testing {

inline ipc::Reply call_command(const ipc::CommandTable& table, ipc::AppContext& ctx, const std::string& cmd,
                               nlohmann::json args, ipc::ChannelFactory channels = {},
                               std::chrono::seconds wait = std::chrono::seconds(30)) {
  auto answer = std::make_shared<std::promise<ipc::Reply>>();
  auto got = answer->get_future();
  ipc::Invocation inv;
  inv.cmd = cmd;
  inv.args = std::move(args);
  inv.respond = [answer](ipc::Reply r) { answer->set_value(std::move(r)); };
  inv.channels = std::move(channels);
  EXPECT_TRUE(ipc::dispatch_command(table, ctx, std::move(inv))) << cmd;
  EXPECT_EQ(got.wait_for(wait), std::future_status::ready) << cmd;
  return got.get();
}

}  // namespace tavro::testing
