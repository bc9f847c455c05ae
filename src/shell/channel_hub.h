#pragma once
// Delivery of channel events to the page. Any thread queues events; one pending flush on the
// UI thread sends what is queued (up to about 128 KiB a call, the rest in the next turn of
// the main loop) in a single script call, in order
// (window.__TAVRO_IPC__.channel(id, [events...]) per channel run). Events of a channel
// opened by an earlier document of the view are dropped.
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipc/channel.h"

namespace tavro::shell {

class ChannelHub : public std::enable_shared_from_this<ChannelHub> {
 public:
  explicit ChannelHub(WebKitWebView* view);  // UI thread; the hub does not own the view

  // The current document's generation; channels opened under it stay valid until the
  // view commits another document.
  std::uint64_t generation() const { return generation_.load(); }
  ipc::ChannelPtr open(std::uint64_t generation, std::int64_t id);

  // Any thread. `event_json` is one JSON value.
  void push(std::uint64_t generation, std::int64_t id, std::string event_json);

  void page_changed();  // UI thread, on load-committed
  void view_gone();     // UI thread

 private:
  struct Item {
    std::uint64_t generation;
    std::int64_t id;
    std::string json;
  };
  void flush();  // UI thread

  std::mutex mu_;
  std::deque<Item> queue_;
  bool flush_pending_ = false;
  std::atomic<std::uint64_t> generation_{1};
  WebKitWebView* view_;  // UI thread only
};

}  // namespace tavro::shell
