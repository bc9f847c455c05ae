#pragma once
#include <chrono>
#include <future>
#include <memory>

#include "ipc/dispatch.h"

namespace tavro::ipc::testing {

// Dispatches one call and waits for its answer (from the UI thread or the pool).
struct Call {
  bool found = false;
  std::optional<Reply> reply;
};

inline Call call(const CommandTable& table, std::string cmd, nlohmann::json args, ChannelFactory channels = {}) {
  static AppContext ctx;
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answered = promise->get_future();
  Invocation inv{std::move(cmd), std::move(args), [promise](Reply r) { promise->set_value(std::move(r)); },
                 std::move(channels)};
  Call c;
  c.found = dispatch_command(table, ctx, std::move(inv));
  if (c.found && answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready) c.reply = answered.get();
  return c;
}

}  // namespace tavro::ipc::testing
