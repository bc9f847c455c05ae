#pragma once
// The running streams: stream id -> cancel flag, under one leaf mutex held for a single insert
// or removal (or one pass over them when a session ends). Shared (by shared_ptr) between
// AppContext and every reader thread.
//
//   stop_streams_with_their_sessions(*auth, registry);               // start-up, once
//   CancelFlag flag = registry->register_stream(id, channel, serial); // start command
//   request.cancel = flag->transfer();                               // reader: the answer it reads
//   registry->stop(id);                                              // chat_stream_stop: remove, raise
//   if (flag->load()) ...                                            // reader, after each read
//   registry->unregister_stream(id);                                 // reader, on every end
//
// A stop takes effect at once: besides raising the flag it ends the reader's transfer (a wait
// for the box returns at once) and cuts its channel (what is not yet delivered is dropped and
// a send waiting for the page returns), so the reader looks at the flag at once. The end of a
// stream's session stops it the same way, except that its channel is closed: nothing more of
// it, not even a last word, reaches the page.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "box/session_link.h"
#include "core/channel.h"
#include "http/client.h"

namespace tavro::chat {

// A stream's cancel flag, with what a stop must reach besides it.
class StreamCancel {
 public:
  StreamCancel(ChannelPtr channel, std::optional<std::uint64_t> session)
      : channel_(std::move(channel)), session_(session) {}
  bool load() const { return raised_.load(); }
  // The reader's transfer: cancelled by a stop, before or while it runs.
  const std::shared_ptr<http::CancelToken>& transfer() const { return transfer_; }

 private:
  friend class StreamRegistry;
  std::atomic<bool> raised_{false};
  const std::shared_ptr<http::CancelToken> transfer_ = std::make_shared<http::CancelToken>();
  const ChannelPtr channel_;                    // may be null
  const std::optional<std::uint64_t> session_;  // the serial it was asked in; none: no session
};

using CancelFlag = std::shared_ptr<StreamCancel>;

class StreamRegistry {
 public:
  // `timeout` bounds a reader's wait for the answer's head and then each wait for more body
  // bytes (15 s; tests pass less).
  explicit StreamRegistry(std::chrono::milliseconds timeout = std::chrono::seconds(15)) : timeout_(timeout) {}

  // Any thread. A new flag (false) under `id`, for a stream whose events go to `channel`, asked
  // in the session numbered `session`; an id already present gets the new flag and its old one
  // is dropped without being raised.
  CancelFlag register_stream(const std::string& id, ChannelPtr channel = nullptr,
                             std::optional<std::uint64_t> session = std::nullopt);
  // Any thread. Removes `id` without raising its flag; an unknown id changes nothing.
  void unregister_stream(std::string_view id);
  // Any thread (the UI thread for chat_stream_stop). Removes `id` and raises its flag in the
  // same locked step, then (unlocked) cancels its transfer and cuts its channel; an unknown id
  // changes nothing. Never waits.
  void stop(std::string_view id);
  // Any thread; the session's lock may be held (nothing here takes it). Stops as stop() does
  // every stream asked in a session numbered below `serial`, closing its channel in place of
  // cutting it. Never waits, never throws.
  void end_sessions_before(std::uint64_t serial) noexcept;

  bool contains(std::string_view id) const;
  std::size_t size() const;
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  mutable std::mutex mu_;
  std::unordered_map<std::string, CancelFlag, Hash, std::equal_to<>> flags_;
  const std::chrono::milliseconds timeout_;
};

// Start-up: each end of a session of `link` stops that session's streams in `registry`, in the
// same step (box::SessionLink::on_sessions_ended). The registry is held weakly.
void stop_streams_with_their_sessions(box::SessionLink& link, const std::shared_ptr<StreamRegistry>& registry);

// A random version-4 UUID, hyphenated lower-case hex (36 characters): core/random.h.
std::string new_stream_id();

}  // namespace tavro::chat
