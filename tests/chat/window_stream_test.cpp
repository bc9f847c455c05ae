// Chat streams from the fake box through the real command table, bridge and channel hub into
// a real WebKitGTK view under Xvfb: what the app process keeps after streams, and a box that
// writes faster than the page can take.
#include <gtest/gtest.h>
#include <malloc.h>

#include <fstream>
#include <memory>
#include <string>

#include "box/box_store.h"
#include "chat/stream_registry.h"
#include "fakebox/box_command_env.h"
#include "fakebox/chat_scripts.h"
#include "fixture_assets.h"
#include "shell/web_view.h"
#include "support/test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using tavro::fakebox::FakeBox;
using tavro::fakebox::Reply;
using tavro::testing::invoke_js;
using tavro::testing::pump_until;
using tavro::testing::WebViewHarness;

// Resident memory of this process (the app's UI process here), in MiB.
long rss_mib() { return tavro::testing::rss_kib() / 1024; }

// `count` stream events of `content_bytes` each, as the box writes them.
std::string events(int count, std::size_t content_bytes) {
  std::string one = tavro::fakebox::sse_event("stream", R"({"content":")" + std::string(content_bytes, 'x') + "\"}");
  std::string out;
  for (int i = 0; i < count; ++i) out += one;
  return out;
}

// The page's side: per channel, how many events came, the terminal ones in order, and how
// many came after the first "done".
constexpr const char* kCollect = R"(
  window.__seen = {};
  window.__TAVRO_IPC__.channel = (id, events) => {
    const s = window.__seen[id] || (window.__seen[id] = {n: 0, ends: [], after_done: 0});
    for (const e of events) {
      if (s.ends.includes('done')) s.after_done++;
      s.n++;
      if (e.type === 'end' || e.type === 'done' || e.type === 'error') s.ends.push(e.type);
    }
  };
  return true;)";

class StreamsInTheWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    box_ = new FakeBox;
    setenv("TAVRO_BOX_URL", box_->url().c_str(), 1);
    commands_ = new tavro::ipc::CommandTable(tavro::ipc::build_command_table());
    h_ = new WebViewHarness({&tavro::shell::fixture_assets(), commands_, nullptr, true});
    auto& ctx = h_->context();
    ctx.box = tavro::box::BoxStore::create();
    session_ = std::make_shared<tavro::fakebox::TokenSession>();
    ctx.box->attach_session(session_);
    ctx.streams = std::make_shared<tavro::chat::StreamRegistry>();
    ASSERT_TRUE(h_->load(tavro::shell::app_url("index.html")));
    ASSERT_EQ(h_->js(kCollect), json(true));
  }
  static void TearDownTestSuite() {
    // A stream left running by a failed check would keep the box's writer busy.
    for (const auto& id : started_) h_->context().streams->stop(id);
    delete h_;
    delete commands_;
    delete box_;
    session_.reset();
    unsetenv("TAVRO_BOX_URL");
  }

  static json seen(int channel) {
    return h_->js("return window.__seen[" + std::to_string(channel) + "] || null;").value_or(json());
  }
  static std::optional<json> start(const std::string& thread, int channel) {
    auto r = h_->js(invoke_js("chat_stream_start",
                              {{"threadId", thread}, {"content", "hi"}, {"onEvent", {{"__channel", channel}}}}));
    if (r && (*r)["value"].is_string()) started_.push_back((*r)["value"].get<std::string>());
    return r;
  }
  // Waits until channel `channel` has had its terminal event.
  static bool ended(int channel, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return pump_until(
        [&] {
          json s = seen(channel);
          return s.is_object() && !s["ends"].empty();
        },
        timeout);
  }

  static FakeBox* box_;
  static tavro::ipc::CommandTable* commands_;
  static WebViewHarness* h_;
  static inline std::vector<std::string> started_;
  static inline std::shared_ptr<tavro::fakebox::TokenSession> session_;
};
FakeBox* StreamsInTheWindow::box_;
tavro::ipc::CommandTable* StreamsInTheWindow::commands_;
WebViewHarness* StreamsInTheWindow::h_;

// Every event reaches the page, and what carried them is given back: after several streams of
// 32 MB the process is about where it was after the first small one.
TEST_F(StreamsInTheWindow, MemoryComesBackOnceStreamsAreDelivered) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer holds freed memory in its quarantine: resident size says nothing here";
#endif
  Reply stream;
  stream.content_type = "text/event-stream";
  stream.body = events(256, 1000);  // about 256 KiB
  stream.repeat = 128;              // about 32 MiB a stream
  stream.tail = tavro::fakebox::sse_event("end", "{}");
  box_->on("POST", "/v1/chat/threads/big/messages", stream);
  Reply small = stream;
  small.repeat = 4;
  box_->on("POST", "/v1/chat/threads/small/messages", small);

  // One small stream first: what the first use of the path keeps for good is not a leak.
  ASSERT_TRUE(start("small", 100));
  ASSERT_TRUE(ended(100));
  pump_until([] { return false; }, std::chrono::seconds(1));
  malloc_trim(0);
  const long before = rss_mib();
  for (int i = 1; i <= 4; ++i) {
    auto started = start("big", 100 + i);
    ASSERT_TRUE(started && (*started)["ok"] == true) << (started ? started->dump() : "no answer");
    ASSERT_TRUE(ended(100 + i)) << seen(100 + i);
    json s = seen(100 + i);
    EXPECT_EQ(s["n"], 256 * 128 + 1) << "every event reaches the page";
    EXPECT_EQ(s["ends"], json::array({"end"}));
  }
  pump_until([] { return false; }, std::chrono::seconds(2));
  malloc_trim(0);
  const long after = rss_mib();
  EXPECT_LT(after - before, 48) << "before " << before << " MiB, after four 32 MiB streams " << after << " MiB";
}

// A box that writes as fast as it can: the start's answer reaches the page, the process stays
// bounded while the box is slowed, stop is answered, and exactly one "done" ends the stream.
TEST_F(StreamsInTheWindow, AFloodingBoxIsSlowedAndStopsAtOnce) {
  Reply flood;
  flood.content_type = "text/event-stream";
  flood.body = events(2048, 10);  // about 90 KiB of 10-byte tokens
  flood.repeat = Reply::kEndless;
  box_->on("POST", "/v1/chat/threads/flood/messages", flood);

  pump_until([] { return false; }, std::chrono::milliseconds(500));
  malloc_trim(0);
  const long before = rss_mib();
  auto started = start("flood", 200);
  ASSERT_TRUE(started) << "the start's answer did not reach the page";
  ASSERT_EQ((*started)["ok"], true) << *started;
  const std::string id = (*started)["value"].get<std::string>();

  // Four seconds of flood; memory is sampled all along (and the test gives up on a runaway).
  long peak = rss_mib();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  pump_until(
      [&] {
        peak = std::max(peak, rss_mib());
        return std::chrono::steady_clock::now() > until || peak - before > 1024;
      },
      std::chrono::seconds(10));
#if defined(__SANITIZE_ADDRESS__)
  const long bound = 160 + 320;  // AddressSanitizer's quarantine (256 MiB) keeps freed memory resident
#else
  const long bound = 160;
#endif
  EXPECT_LT(peak - before, bound) << "before " << before << " MiB, peak " << peak << " MiB";
  json s = seen(200);
  ASSERT_TRUE(s.is_object()) << "no event reached the page";
  EXPECT_GT(s["n"].get<long>(), 1000);

  auto stopped = h_->js(invoke_js("chat_stream_stop", {{"streamId", id}}));
  ASSERT_TRUE(stopped) << "stop was not answered";
  EXPECT_EQ(*stopped, json::parse(R"({"ok":true,"value":null})"));
  ASSERT_TRUE(ended(200, std::chrono::seconds(20))) << seen(200);
  pump_until([] { return false; }, std::chrono::milliseconds(500));
  s = seen(200);
  EXPECT_EQ(s["ends"], json::array({"done"})) << s;
  EXPECT_EQ(s["after_done"], 0) << s;
  EXPECT_TRUE(pump_until([] { return h_->context().streams->size() == 0; }, std::chrono::seconds(5)));
}

}  // namespace
