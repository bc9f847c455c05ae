#pragma once
// What the chat suites share: a signed-in (or signed-out) session through the box layer's
// hooks, the box URL pointed at a fake box, the dispatcher with the chat commands, and a
// channel that records what a stream sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/box_store.h"
#include "box/session_link.h"
#include "chat/stream.h"
#include "core/command_error.h"
#ifndef TAVRO_CHAT_NO_DISPATCH
#include "ipc/command_table.h"
#include "ipc/dispatch.h"
#include "support/call_command.h"
#endif

namespace tavro::chat::testing {

using nlohmann::json;
using namespace std::chrono_literals;

// A session that hands out "tok-1" while signed in, numbered `serial`.
class FakeSession final : public box::SessionLink {
 public:
  std::optional<std::string> fresh_access_token() override {
    return signed_in ? std::optional<std::string>("tok-1") : std::nullopt;
  }
  std::uint64_t session_serial() const override { return serial; }
  void sign_out_locally() override { signed_in = false; }
  std::atomic<bool> signed_in{true};
  std::atomic<std::uint64_t> serial{0};
};

// What one stream sent, and whether its reader has let go of the channel (ended).
class Events {
 public:
  // False once closed: the event is dropped, as the page's channel drops it.
  bool push(std::string event) {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    events_.push_back(std::move(event));
    cv_.notify_all();
    return true;
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  void end() {
    std::lock_guard lock(mu_);
    ended_ = true;
    cv_.notify_all();
  }
  // Waits until the reader is gone (true) or `timeout` passes.
  bool wait_ended(std::chrono::milliseconds timeout = 40s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return ended_; });
  }
  bool wait_count(std::size_t n, std::chrono::milliseconds timeout = 40s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return events_.size() >= n; });
  }
  std::vector<std::string> texts() {
    std::lock_guard lock(mu_);
    return events_;
  }
  bool ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
  bool ended_ = false;
  bool closed_ = false;
};

// A channel that records into `events` and marks it ended when the reader lets it go.
class RecordingChannel : public Channel {
 public:
  explicit RecordingChannel(std::shared_ptr<Events> e) : e_(std::move(e)) {}
  ~RecordingChannel() override { e_->end(); }
  Sent send(std::string event_json) override { return e_->push(std::move(event_json)) ? Sent::Queued : Sent::Gone; }
  void send_last(std::string event_json) override { e_->push(std::move(event_json)); }
  void cut() override {}
  void close() override { e_->close(); }

 private:
  std::shared_ptr<Events> e_;
};

inline EventSink record_into(const std::shared_ptr<Events>& events) {
  return std::make_shared<RecordingChannel>(events);
}

class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store->attach_session(session);
    unsetenv("TAVRO_BOX_URL");
  }
  void sign_out() { session->signed_in = false; }
  void point_at(const std::string& url) { setenv("TAVRO_BOX_URL", url.c_str(), 1); }
  // Box calls wait `wait` instead of the client's 15 s (a new store on the same session).
  void shorten_client_wait(std::chrono::milliseconds wait) {
    store = box::BoxStore::create({.client_timeout = wait});
    store->attach_session(session);
#ifndef TAVRO_CHAT_NO_DISPATCH
    ctx.box = store;
#endif
  }

#ifndef TAVRO_CHAT_NO_DISPATCH
  // One call through the dispatcher; `events` receives the events of an onEvent channel.
  ipc::Reply call(const std::string& cmd, json args = json::object(), std::shared_ptr<Events> events = nullptr) {
    static ipc::CommandTable* table = [] {
      auto* t = new ipc::CommandTable;
      ipc::register_chat_commands(*t);
      return t;
    }();
    return tavro::testing::call_command(*table, ctx, cmd, std::move(args), [events](std::int64_t) -> ipc::ChannelPtr {
      return std::make_shared<RecordingChannel>(events ? events : std::make_shared<Events>());
    });
  }

#endif
  std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
  std::shared_ptr<box::BoxStore> store = box::BoxStore::create();
  // Short waits, so that time-outs show within a test.
  std::shared_ptr<StreamRegistry> registry = std::make_shared<StreamRegistry>(std::chrono::milliseconds(3000));
#ifndef TAVRO_CHAT_NO_DISPATCH
  ipc::AppContext ctx{.box = store, .streams = registry};
#endif
};

#ifndef TAVRO_CHAT_NO_DISPATCH
inline json value(const ipc::Reply& r) {
  EXPECT_TRUE(r.ok) << r.json;
  return json::parse(r.json);
}
#endif

}  // namespace tavro::chat::testing
