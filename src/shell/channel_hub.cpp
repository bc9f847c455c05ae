#include "shell/channel_hub.h"

#include <fmt/format.h>

#include "platform/ui_thread.h"

namespace tavro::shell {

namespace {

class HubChannel final : public ipc::Channel {
 public:
  HubChannel(std::weak_ptr<ChannelHub> hub, std::uint64_t generation, std::int64_t id)
      : hub_(std::move(hub)), generation_(generation), id_(id) {}
  void send(std::string event_json) override {
    if (auto hub = hub_.lock()) hub->push(generation_, id_, std::move(event_json));
  }

 private:
  std::weak_ptr<ChannelHub> hub_;
  std::uint64_t generation_;
  std::int64_t id_;
};

// Each run of one channel's events goes to the page's callback; a throwing callback does
// not stop the other runs.
constexpr const char* kDeliverScript =
    "const ipc = window.__TAVRO_IPC__;"
    "if (!ipc) return;"
    "for (const [id, events] of JSON.parse(batches)) {"
    "  try { ipc.channel(id, events); } catch (e) { console.error(e); }"
    "}";

// What one call to the page carries at most (one event more may go past it).
constexpr std::size_t kFlushBytes = std::size_t{128} << 10;

}  // namespace

ChannelHub::ChannelHub(WebKitWebView* view) : view_(view) {}

ipc::ChannelPtr ChannelHub::open(std::uint64_t generation, std::int64_t id) {
  return std::make_shared<HubChannel>(weak_from_this(), generation, id);
}

void ChannelHub::push(std::uint64_t generation, std::int64_t id, std::string event_json) {
  if (generation != generation_.load()) return;
  bool schedule = false;
  {
    std::lock_guard lk(mu_);
    queue_.push_back({generation, id, std::move(event_json)});
    if (!flush_pending_) schedule = flush_pending_ = true;
  }
  if (schedule) platform::post_to_ui([self = shared_from_this()] { self->flush(); });
}

void ChannelHub::page_changed() { generation_.fetch_add(1); }

void ChannelHub::view_gone() {
  view_ = nullptr;
  generation_.fetch_add(1);
}

void ChannelHub::flush() {
  std::vector<Item> items;
  bool more = false;
  {
    std::lock_guard lk(mu_);
    // About kFlushBytes of events a call: a burst is carried in several turns of the main
    // loop rather than holding it for one long call.
    std::size_t n = 0;
    for (std::size_t bytes = 0; n < queue_.size() && bytes < kFlushBytes; ++n) bytes += queue_[n].json.size();
    const auto taken = queue_.begin() + static_cast<std::ptrdiff_t>(n);
    items.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(taken));
    queue_.erase(queue_.begin(), taken);
    more = flush_pending_ = !queue_.empty();
  }
  if (more) platform::post_to_ui([self = shared_from_this()] { self->flush(); });
  if (!view_) return;
  const std::uint64_t current = generation_.load();
  std::string batches = "[";
  size_t total = 0;
  for (size_t i = 0; i < items.size();) {
    if (items[i].generation != current) {
      ++i;
      continue;
    }
    const std::int64_t id = items[i].id;
    if (batches.size() > 1) batches += ',';
    batches += fmt::format("[{},[", id);
    bool first = true;
    for (; i < items.size() && items[i].id == id; ++i) {
      if (items[i].generation != current) continue;
      if (!first) batches += ',';
      batches += items[i].json;
      first = false;
      ++total;
    }
    batches += "]]";
  }
  batches += ']';
  if (total == 0) return;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "batches", "s", batches.c_str());
  webkit_web_view_call_async_javascript_function(view_, kDeliverScript, -1, g_variant_dict_end(&args), nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
}

}  // namespace tavro::shell
