#pragma once
// The one way a native test runs a command: through the real dispatcher, waiting for its
// answer (in place or from the pool) at most `wait`. A command that is not in the table, or
// that does not answer in time, fails the test and answers the refusal "no answer" instead of
// blocking; a late answer still lands safely. Fixtures bind their table and context in a
// one-line `call`.
//
//   ipc::Reply r = tavro::testing::call_command(table, ctx, "box_current");
//   EXPECT_THAT(r, FailsWith("not_found", "HTTP 404"));             // an error answer
//   EXPECT_THAT(r, FailsWith(kRefusal, HasSubstr("invalid args")));  // a refusal of the IPC layer
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/command_error.h"
#include "ipc/app_context.h"
#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "ipc/reply.h"
#include "support/test_support.h"

namespace tavro::testing {

// Longer than any wait a command under test runs out by itself.
inline constexpr std::chrono::seconds kAnswerWait{40};

inline ipc::Reply call_command(const ipc::CommandTable& table, ipc::AppContext& ctx, const std::string& cmd,
                               nlohmann::json args = nlohmann::json::object(), ipc::ChannelFactory channels = {},
                               std::chrono::milliseconds wait = kAnswerWait) {
  auto answer = std::make_shared<std::promise<ipc::Reply>>();
  auto got = answer->get_future();
  ipc::Invocation inv{cmd, std::move(args), [answer](ipc::Reply r) { answer->set_value(std::move(r)); },
                      std::move(channels)};
  if (!ipc::dispatch_command(table, ctx, std::move(inv))) {
    ADD_FAILURE() << cmd << " is not in the table";
    return ipc::Reply::refusal("no answer");
  }
  if (got.wait_for(wait) != std::future_status::ready) {
    ADD_FAILURE() << cmd << " did not answer within " << wait.count() << " ms";
    return ipc::Reply::refusal("no answer");
  }
  return got.get();
}

// For tables whose commands use no application state.
inline ipc::Reply call_command(const ipc::CommandTable& table, const std::string& cmd,
                               nlohmann::json args = nlohmann::json::object(), ipc::ChannelFactory channels = {}) {
  static ipc::AppContext empty;  // outlives any late answer
  return call_command(table, empty, cmd, std::move(args), std::move(channels));
}

}  // namespace tavro::testing

namespace tavro::ipc {

// What FailsWith sees of an answer: nothing when it succeeded; a refusal as {kRefusal, text};
// an error as its CommandError only when the answer is exactly that error's wire text (its
// keys in their order), else as {"<not a command error>", the answer}.
inline std::optional<CommandError> command_error_of(const Reply& r) {
  if (r.ok) return std::nullopt;
  const nlohmann::json j = nlohmann::json::parse(r.json, nullptr, /*allow_exceptions=*/false);
  if (j.is_string()) return CommandError{::tavro::testing::kRefusal, j.get<std::string>()};
  if (j.is_object() && j.contains("code") && j["code"].is_string() && j.contains("message") &&
      j["message"].is_string()) {
    CommandError e{j["code"].get<std::string>(), j["message"].get<std::string>()};
    if (Reply::error(e).json == r.json) return e;
  }
  return CommandError{"<not a command error>", r.json};
}

}  // namespace tavro::ipc
