#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/byte_args.h"
#include "ipc/channel.h"
#include "ipc/reply.h"

namespace tavro::ipc {

// Answers the call exactly once; callable from any thread (the shell posts to the UI thread).
using Respond = std::function<void(Reply)>;
// Makes the channel the page named with {"__channel": id} for this call.
using ChannelFactory = std::function<ChannelPtr(std::int64_t id)>;

struct Invocation {
  std::string cmd;
  nlohmann::json args = nlohmann::json::object();
  Respond respond;
  ChannelFactory channels;
  // Byte arrays lifted out of the message before it was parsed (byte_args.h).
  std::shared_ptr<ByteArgs> byte_args;
  // The session the page asked in (set by the dispatcher when the call arrives).
  std::optional<std::uint64_t> session;
};

}  // namespace tavro::ipc
