#pragma once
// A stream of events for the page: the per-call channel of a `{"__channel": N}` argument.
// Any thread may send; events of one channel reach the page in the order sent.
//
// A channel holds a bounded amount of undelivered events (bytes and count) and send() waits
// while it is full, so a producer faster than the page is slowed down (a network reader
// stops reading and TCP slows its sender) rather than buffered:
//
//   switch (channel->send(event)) {
//     case Channel::Sent::Queued: break;   // on its way
//     case Channel::Sent::Gone: break;     // the page has gone: dropped (and every later event)
//     case Channel::Sent::Cut: break;      // cut() ended the wait: dropped
//     case Channel::Sent::Stalled: break;  // the page took nothing for long: dropped, give up
//   }
//   channel->send_last(event);   // a stream's last word: never waits
//   channel->cut();              // a stop: what is undelivered is dropped, a waiting send ends
//   channel->close();            // its session ended: nothing undelivered or later gets through
#include <memory>
#include <string>

namespace tavro {

class Channel {
 public:
  enum class Sent { Queued, Gone, Cut, Stalled };

  virtual ~Channel() = default;
  // Any thread. `event_json` is one JSON value. Waits while the channel is full.
  virtual Sent send(std::string event_json) = 0;
  // Any thread. Queued at once even when the channel is full (one event past the bound).
  virtual void send_last(std::string event_json) = 0;
  // Any thread. Drops what is queued and not yet handed to the page (a last word excepted: a
  // stopped stream may have said it just before) and ends a send waiting for room (Cut).
  // Later sends queue as before.
  virtual void cut() = 0;
  // Any thread. Drops what is queued and not yet handed to the page, a last word too, ends a
  // send waiting for room, and drops every later event (Gone). Whether an event gets through
  // is decided under the same lock as this, so none can slip past it.
  virtual void close() = 0;
};

using ChannelPtr = std::shared_ptr<Channel>;

}  // namespace tavro
