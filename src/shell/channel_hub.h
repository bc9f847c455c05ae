#pragma once
// Delivery of channel events to the page, with back-pressure from the page.
//
// Each channel has its own queue, bounded in bytes and events counted until the page has run
// them; a send waits while its channel is full (core/channel.h). On the UI thread at most
// kMaxInFlight script calls are out at a time, each carrying about kCallBytes of events from
// the channels in turn (window.__TAVRO_IPC__.channel(id, [events...]) per channel run); the
// next call starts when one completes, so the page's pace sets the producers' pace and a turn
// of the main loop does a bounded amount of work.
//
// The events travel as a string literal in the script of webkit_web_view_evaluate_javascript.
// webkit_web_view_call_async_javascript_function with the same text as an argument keeps
// about as many bytes in this process as it carries, for good.
//
// Events of a channel opened by an earlier document of the view are dropped, and its waiting
// sends end (Gone), as do all once the view goes.
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/channel.h"

namespace tavro::shell {

struct ChannelLimits {
  std::size_t bytes = std::size_t{1} << 20;  // per channel, undelivered
  std::size_t events = 16384;                // per channel, undelivered
  // A full channel whose page completes no delivery for this long stops waiting (Stalled).
  std::chrono::milliseconds stall{30000};
};

class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
 public:
  static constexpr int kMaxInFlight = 2;
  static constexpr std::size_t kCallBytes = std::size_t{128} << 10;  // one event more may go past it

  explicit ChannelHub(WebKitWebView* view, ChannelLimits limits = {});  // UI thread; the hub does not own the view

  // The current document's generation; channels opened under it stay valid until the
  // view commits another document.
  std::uint64_t generation() const { return generation_.load(); }
  ipc::ChannelPtr open(std::uint64_t generation, std::int64_t id);

  void page_changed();  // UI thread, on load-committed
  void view_gone();     // UI thread

 private:
  class HubChannel;
  struct Queue {
    Queue(std::uint64_t g, std::int64_t i) : generation(g), id(i) {}
    const std::uint64_t generation;
    const std::int64_t id;
    struct Event {
      std::string json;
      bool last = false;  // a stream's last word (send_last): kept by cut()
    };
    std::deque<Event> events;    // not yet handed to the page
    std::size_t held_bytes = 0;  // queued and in flight
    std::size_t held_events = 0;
    std::uint64_t cuts = 0;   // cut() calls, ending the sends that waited across one
    std::uint64_t taken = 0;  // deliveries the page completed, for the stall deadline
    bool listed = false;      // in ready_
    bool closed = false;      // close(): takes nothing more
  };
  struct Delivery;

  // Any thread.
  ipc::Channel::Sent push(const std::shared_ptr<Queue>& q, std::string event_json, bool wait);
  // Drops what is undelivered (a last word stays unless `close`) and ends the waiting sends;
  // `close`: for good.
  void cut(const std::shared_ptr<Queue>& q, bool close);
  // UI thread.
  void flush();
  void delivered(const Delivery& d);
  void drop_all();

  const ChannelLimits limits_;
  std::mutex mu_;
  std::condition_variable room_;              // a delivery completed, a cut, or the page changed
  std::deque<std::shared_ptr<Queue>> ready_;  // channels with queued events, in turn
  bool flush_pending_ = false;                // a flush is posted or will follow a completion
  std::atomic<std::uint64_t> generation_{1};
  WebKitWebView* view_;      // UI thread only
  int in_flight_ = 0;        // UI thread only
  std::uint64_t calls_ = 0;  // UI thread only: bumped when the page changes (old calls no longer count)
};

}  // namespace tavro::shell
