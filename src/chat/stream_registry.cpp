#include "chat/stream_registry.h"

#include <array>
#include <cstdint>
#include <stdexcept>

#include "core/random.h"

namespace tavro::chat {

CancelFlag StreamRegistry::register_stream(const std::string& id, ChannelPtr channel) {
  auto flag = std::make_shared<StreamCancel>(std::move(channel));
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
    it->second->raised_.store(true);
    stopped = std::move(it->second);
    flags_.erase(it);
  }
  stopped->transfer_->cancel();
  if (stopped->channel_) stopped->channel_->cut();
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
