#pragma once
// A per-call channel back to the page (the `{"__channel": N}` argument). send() may be
// called from any thread; events of one channel reach the page in the order sent. A
// channel whose page has gone away drops events silently.
#include <memory>
#include <string>

namespace tavro::ipc {

class Channel {
 public:
  virtual ~Channel() = default;
  virtual void send(std::string event_json) = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace tavro::ipc
