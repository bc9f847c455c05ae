/*
 * Keeps the running streams by id, so that one can be stopped from outside its reader thread. An
 * entry leaves the map when it is unregistered, stopped or its session ends, whichever comes
 * first; the later calls then find nothing. One mutex guards the map, while transfers and channels
 * are cancelled after it is released, through flags moved out of the map.
 */
#include "chat/stream_registry.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/random.h"

namespace tavro::chat {

CancelFlag StreamRegistry::register_stream(const std::string& id, ChannelPtr channel,
                                           std::optional<std::uint64_t> session) {
  auto flag = std::make_shared<StreamCancel>(std::move(channel), session);
  std::lock_guard lock(mu_);
  flags_.insert_or_assign(id, flag);
  return flag;
}

void StreamRegistry::unregister_stream(std::string_view id) {
  CancelFlag dropped;  // released after the lock
  std::lock_guard lock(mu_);
  if (auto it = flags_.find(id); it != flags_.end()) {
    dropped = std::move(it->second);
    flags_.erase(it);
  }
}

void StreamRegistry::stop(std::string_view id) {
  CancelFlag stopped;
  {
    std::lock_guard lock(mu_);
    auto it = flags_.find(id);
    if (it == flags_.end()) return;
    // Raised before the transfer is cancelled: a reader woken by the cancel looks at the flag to
    // tell a stop from a broken connection.
    it->second->raised_.store(true);
    stopped = std::move(it->second);
    flags_.erase(it);
  }
  stopped->transfer_->cancel();
  if (stopped->channel_) stopped->channel_->cut();
}

void StreamRegistry::end_sessions_before(std::uint64_t serial) noexcept {
  std::vector<CancelFlag> ended;
  try {
    std::lock_guard lock(mu_);
    ended.reserve(flags_.size());  // nothing below throws once this has not
    for (auto it = flags_.begin(); it != flags_.end();) {
      // With serial 5, streams of sessions 3 and 4 end; those of session 5 or of no session stay.
      if (it->second->session_ && *it->second->session_ < serial) {
        it->second->raised_.store(true);
        ended.push_back(std::move(it->second));
        it = flags_.erase(it);
      } else {
        ++it;
      }
    }
  } catch (...) {
    return;
  }
  for (const CancelFlag& flag : ended) {
    // The page first: whatever the reader does from here on goes nowhere.
    try {
      if (flag->channel_) flag->channel_->close();
    } catch (...) {
    }
    try {
      flag->transfer_->cancel();
    } catch (...) {
    }
  }
}

void stop_streams_with_their_sessions(box::SessionLink& link, const std::shared_ptr<StreamRegistry>& registry) {
  // A weak pointer, so the callback given to the link does not keep the registry alive.
  link.on_sessions_ended([weak = std::weak_ptr<StreamRegistry>(registry)](std::uint64_t serial) {
    if (auto r = weak.lock()) r->end_sessions_before(serial);
  });
}

bool StreamRegistry::contains(std::string_view id) const {
  std::lock_guard lock(mu_);
  return flags_.find(id) != flags_.end();
}

std::size_t StreamRegistry::size() const {
  std::lock_guard lock(mu_);
  return flags_.size();
}

std::string new_stream_id() { return uuid_v4(); }

}  // namespace tavro::chat
