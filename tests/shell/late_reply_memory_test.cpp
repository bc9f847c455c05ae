// Memory after heavy late-answer traffic in a real WebKitGTK view: thousands of answers of
// 100 B to 2 MB (and a few of 16 MB) made on worker threads with 250 calls in flight. Every
// answer must reach its call, and once the worker pool has been quiet the process must be back
// near where it started: the answers are freed on the UI thread into the workers' allocator
// arenas, which kept them (hundreds of MiB) until the pool gave free memory back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/process_memory.h"
#include "fixture_assets.h"
#include "ipc/args.h"
#include "shell/web_view.h"
#include "support/test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using tavro::ipc::ArgKind;
using tavro::ipc::Mode;
using tavro::ipc::Reply;
using tavro::testing::kSanitized;
using tavro::testing::WebViewHarness;

// {"n": n, "pad": <chars characters>} after `delay_ms`, made as a box call's body is: read in
// pieces of a length not known ahead (the buffer grows as it goes), then passed through.
tavro::ipc::CommandTable late_commands() {
  tavro::ipc::CommandTable t;
  t.add("sized_later", Mode::Async, {{"n", ArgKind::I64}, {"chars", ArgKind::I64}, {"delay_ms", ArgKind::I64}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(a.i64("delay_ms"), 0, 1000)));
          const std::int64_t chars = a.i64("chars");
          if (chars < 0 || chars > (32 << 20)) return Reply::refusal("chars out of range");
          static const std::string piece = [] {
            std::string p;
            while (p.size() < 16384) p += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
            return p;
          }();
          std::string body = R"({"n":)" + std::to_string(a.i64("n")) + R"(,"pad":")";
          for (auto left = static_cast<std::size_t>(chars); left > 0;) {
            const std::size_t take = std::min(left, piece.size());
            body.append(piece, 0, take);
            left -= take;
          }
          body += "\"}";
          return Reply::value(tavro::JsonText{std::move(body)});
        });
  return t;
}

// `count` calls, `parallel` in flight, sizes spread evenly over the logarithm from 100 B to
// 2 MB and one in 1,000 of 16 MB. Resolves to {ok, bad, first_bad}.
std::string load_script(int count, int parallel) {
  return "const count = " + std::to_string(count) + ", parallel = " + std::to_string(parallel) + R"(;
    let next = 0, ok = 0, seed = 7;
    const bad = [];
    const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296;
    const one = async () => {
      while (next < count) {
        const n = next++;
        const chars = n % 1000 === 999 ? 16 << 20 : Math.round(100 * Math.pow(20000, random()));
        try {
          const text = await window.webkit.messageHandlers.tavro.postMessage(
            {cmd: 'sized_later', args: {n, chars, delay_ms: Math.floor(random() * 50)}});
          const r = JSON.parse(text);
          if (r.ok && r.value.n === n && r.value.pad.length === chars) ok++; else bad.push([n, text.slice(0, 80)]);
        } catch (e) {
          bad.push([n, 'rejected: ' + e]);
        }
      }
    };
    await Promise.all(Array.from({length: parallel}, one));
    return {ok, bad: bad.length, first_bad: bad.slice(0, 3)};)";
}

TEST(LateReplyMemory, AfterThousandsOfLateAnswersOfMixedSizesTheIdleProcessIsBackNearItsStart) {
  tavro::set_up_process_memory();  // as the application does at start-up
  const auto commands = late_commands();
  WebViewHarness h({&tavro::shell::fixture_assets(), &commands, nullptr, true});
  ASSERT_TRUE(h.load(tavro::shell::app_url("index.html")));
  auto& pool = *h.context().pool;

  // Warm: the page, the bridge and a few workers have run once.
  auto warm = h.js(load_script(50, 10), std::chrono::seconds(60));
  ASSERT_TRUE(warm.has_value());
  ASSERT_EQ((*warm)["bad"], 0) << warm->dump();
  // The pool's last worker leaves only when nothing is left to give back.
  ASSERT_TRUE(tavro::testing::pump_until([&] { return pool.thread_count() == 0; }, std::chrono::seconds(60)));
  tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(500));
  const long start_kib = tavro::testing::rss_kib();

  constexpr int kCalls = 4000;
  auto r = h.js(load_script(kCalls, 250), std::chrono::seconds(280));
  ASSERT_TRUE(r.has_value()) << "the page did not finish";
  EXPECT_EQ((*r)["ok"], kCalls) << r->dump();
  EXPECT_EQ((*r)["bad"], 0) << r->dump();
  const long loaded_kib = tavro::testing::rss_kib();

  // Idle: the pool gives free memory back once it has been quiet (the UI thread's last
  // deletions run in the same turns), and its last worker leaves only after that.
  ASSERT_TRUE(tavro::testing::pump_until([&] { return pool.thread_count() == 0; }, std::chrono::seconds(60)));
  tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(500));
  const long idle_kib = tavro::testing::rss_kib();
  std::printf("RSS: start %ld MiB, after the load %ld MiB, idle %ld MiB\n", start_kib / 1024, loaded_kib / 1024,
              idle_kib / 1024);
  // AddressSanitizer keeps freed memory in quarantine, so the bound holds for normal builds.
  if (!kSanitized) {
    EXPECT_LT((idle_kib - start_kib) / 1024, 64) << "the idle process keeps the answers' memory";
  }
}

}  // namespace
