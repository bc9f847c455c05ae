#include "chat/stream_registry.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>
#include <stdexcept>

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

std::string new_stream_id() {
  std::array<std::uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1) {
    // The system generator failed (no entropy source): fall back to the OS device.
    std::random_device rd;
    for (auto& x : b) x = static_cast<std::uint8_t>(rd());
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace tavro::chat
