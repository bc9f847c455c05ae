#include "shell/channel_hub.h"

#include <fmt/format.h>

#include <vector>

#include "platform/linux/gobject_ptr.h"
#include "platform/ui_thread.h"
#include "shell/page_scripts.h"

namespace tavro::shell {

using Sent = ipc::Channel::Sent;

class ChannelHub::HubChannel final : public ipc::Channel {
 public:
  HubChannel(std::weak_ptr<ChannelHub> hub, std::shared_ptr<Queue> queue)
      : hub_(std::move(hub)), queue_(std::move(queue)) {}
  Sent send(std::string event_json) override {
    auto hub = hub_.lock();
    return hub ? hub->push(queue_, std::move(event_json), true) : Sent::Gone;
  }
  void send_last(std::string event_json) override {
    if (auto hub = hub_.lock()) hub->push(queue_, std::move(event_json), false);
  }
  void cut() override {
    if (auto hub = hub_.lock()) hub->cut(queue_, false);
  }
  void close() override {
    if (auto hub = hub_.lock()) hub->cut(queue_, true);
  }

 private:
  std::weak_ptr<ChannelHub> hub_;
  std::shared_ptr<Queue> queue_;
};

// One script call out to the page: what it carries of each channel, released when it completes.
struct ChannelHub::Delivery {
  struct Part {
    std::shared_ptr<Queue> queue;
    std::size_t bytes = 0;
    std::size_t events = 0;
  };
  std::shared_ptr<ChannelHub> hub;
  std::uint64_t call_epoch = 0;
  std::vector<Part> parts;
};

namespace {

// Each run of one channel's events goes to the page's callback; a throwing callback does not
// stop the other runs. A block, not a function: nothing is left bound in the page between
// calls, and the script's value (undefined) costs nothing to hand back.
constexpr std::string_view kScriptHead =
    "{ const ipc = window.__TAVRO_IPC__;"
    " if (ipc) for (const [id, events] of JSON.parse(";
constexpr std::string_view kScriptTail =
    ")) { try { ipc.channel(id, events); } catch (e) { console.error(e); } } } undefined";

}  // namespace

ChannelHub::ChannelHub(WebKitWebView* view, ChannelLimits limits) : limits_(limits), view_(view) {}

ipc::ChannelPtr ChannelHub::open(std::uint64_t generation, std::int64_t id) {
  return std::make_shared<HubChannel>(weak_from_this(), std::make_shared<Queue>(generation, id));
}

Sent ChannelHub::push(const std::shared_ptr<Queue>& q, std::string event_json, bool wait) {
  // The UI thread completes deliveries: it never waits for one (window events are sent there).
  const bool last = !wait;
  if (g_main_context_is_owner(g_main_context_default())) wait = false;
  bool schedule = false;
  {
    std::unique_lock lk(mu_);
    const std::uint64_t cuts = q->cuts;
    std::uint64_t taken = q->taken;
    auto deadline = std::chrono::steady_clock::now() + limits_.stall;
    for (;;) {
      if (q->closed || q->generation != generation_.load()) return Sent::Gone;
      if (q->cuts != cuts) return Sent::Cut;
      if (!wait || (q->held_bytes < limits_.bytes && q->held_events < limits_.events)) break;
      if (q->taken != taken) {  // the page is taking events: a fresh wait
        taken = q->taken;
        deadline = std::chrono::steady_clock::now() + limits_.stall;
      }
      if (room_.wait_until(lk, deadline) == std::cv_status::timeout && q->taken == taken && q->cuts == cuts &&
          q->generation == generation_.load())
        return Sent::Stalled;
    }
    q->held_bytes += event_json.size();
    ++q->held_events;
    q->events.push_back({std::move(event_json), last});
    if (!q->listed) {
      q->listed = true;
      ready_.push_back(q);
    }
    if (!flush_pending_) schedule = flush_pending_ = true;
  }
  if (schedule) platform::post_to_ui([self = shared_from_this()] { self->flush(); });
  return Sent::Queued;
}

void ChannelHub::cut(const std::shared_ptr<Queue>& q, bool close) {
  {
    std::lock_guard lk(mu_);
    q->closed = q->closed || close;
    // A last word stays: the stopped reader may have queued its "done" before this cut.
    std::deque<Queue::Event> kept;
    for (Queue::Event& e : q->events) {
      if (e.last && !q->closed) {
        kept.push_back(std::move(e));
        continue;
      }
      q->held_bytes -= e.json.size();
      --q->held_events;
    }
    q->events = std::move(kept);
    ++q->cuts;
  }
  room_.notify_all();
}

void ChannelHub::page_changed() {
  generation_.fetch_add(1);
  // Calls still out belong to the old document: they no longer hold up the new one's.
  ++calls_;
  in_flight_ = 0;
  drop_all();
}

void ChannelHub::view_gone() {
  view_ = nullptr;
  page_changed();
}

void ChannelHub::drop_all() {
  {
    std::lock_guard lk(mu_);
    for (const auto& q : ready_) {
      q->events.clear();
      q->listed = false;
    }
    ready_.clear();
    flush_pending_ = false;  // the next send posts a flush for the new document
  }
  room_.notify_all();
}

void ChannelHub::flush() {
  while (view_ && in_flight_ < kMaxInFlight) {
    auto d = std::make_unique<Delivery>();
    std::string batches = "[";
    {
      std::lock_guard lk(mu_);
      const std::uint64_t current = generation_.load();
      // About kCallBytes a call, the channels in turn.
      std::size_t bytes = 0;
      while (!ready_.empty() && bytes < kCallBytes) {
        std::shared_ptr<Queue> q = std::move(ready_.front());
        ready_.pop_front();
        if (q->generation != current || q->events.empty()) {
          q->events.clear();
          q->listed = false;
          continue;
        }
        Delivery::Part part{q};
        if (batches.size() > 1) batches += ',';
        batches += fmt::format("[{},[", q->id);
        while (!q->events.empty() && bytes < kCallBytes) {
          const std::string& e = q->events.front().json;
          if (part.events > 0) batches += ',';
          batches += e;
          bytes += e.size();
          part.bytes += e.size();
          ++part.events;
          q->events.pop_front();
        }
        batches += "]]";
        if (q->events.empty())
          q->listed = false;
        else
          ready_.push_back(q);
        d->parts.push_back(std::move(part));
      }
      if (d->parts.empty()) {
        flush_pending_ = false;
        return;
      }
    }
    batches += ']';
    std::string script;
    script.reserve(kScriptHead.size() + batches.size() + batches.size() / 4 + kScriptTail.size());
    script += kScriptHead;
    append_js_string_literal(script, batches);
    script += kScriptTail;
    d->hub = shared_from_this();
    d->call_epoch = calls_;
    ++in_flight_;
    webkit_web_view_evaluate_javascript(
        view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer p) {
          std::unique_ptr<Delivery> d(static_cast<Delivery*>(p));
          // The batch's value and any failure are dropped: a delivery only counts as done.
          GError* raw = nullptr;
          const platform::GObjectPtr<JSCValue> value(
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &raw));
          const platform::GErrorPtr error(raw);
          try {
            d->hub->delivered(*d);
          } catch (...) {
            // Nothing may leave a GLib callback.
          }
        },
        d.release());
  }
  // Calls are out at the limit: the next completion flushes what is left.
}

void ChannelHub::delivered(const Delivery& d) {
  {
    std::lock_guard lk(mu_);
    for (const auto& part : d.parts) {
      part.queue->held_bytes -= part.bytes;
      part.queue->held_events -= part.events;
      ++part.queue->taken;
    }
  }
  room_.notify_all();
  if (d.call_epoch != calls_) return;
  --in_flight_;
  flush();
}

}  // namespace tavro::shell
