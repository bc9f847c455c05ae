#pragma once
// The running streams: stream id -> cancel flag, under one leaf mutex held for a single insert
// or removal. Shared (by shared_ptr) between AppContext and every reader thread.
//
//   CancelFlag flag = registry->register_stream(id);   // start command
//   registry->stop(id);                                // chat_stream_stop: remove, raise
//   if (flag->load()) ...                              // reader, after each read
//   registry->unregister_stream(id);                   // reader, on every end
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavro::chat {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class StreamRegistry {
 public:
  // `timeout` bounds a reader's wait for the answer's head and then each wait for more body
  // bytes (15 s; tests pass less).
  explicit StreamRegistry(std::chrono::milliseconds timeout = std::chrono::seconds(15)) : timeout_(timeout) {}

  // Any thread. A new flag (false) under `id`; an id already present gets the new flag and
  // its old one is dropped without being raised.
  CancelFlag register_stream(const std::string& id);
  // Any thread. Removes `id` without raising its flag; an unknown id changes nothing.
  void unregister_stream(std::string_view id);
  // Any thread (the UI thread for chat_stream_stop). Removes `id` and raises its flag in the
  // same locked step; an unknown id changes nothing.
  void stop(std::string_view id);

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

// A random version-4 UUID, hyphenated lower-case hex (36 characters), from the system's
// cryptographic generator.
std::string new_stream_id();

}  // namespace tavro::chat
