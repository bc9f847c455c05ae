// Soak of the bridge's answers in a real WebKitGTK view: thousands of replies of 2-64 KB,
// answered at once on the UI thread and later from worker threads, with the page reloaded
// while calls are in flight. The process (and its web process) must live through it, every
// call of a document must get exactly its own answer, and the memory of the process must stay
// flat across rounds.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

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

// {"n": n, "pad": <chars characters>} with quotes, backslashes, a line break, U+2028 and a
// two-byte letter in the pad, so the answer's text needs every kind of escape on its way.
Reply sized_answer(const tavro::ipc::ArgReader& a) {
  const std::int64_t n = a.i64("n");
  const std::int64_t chars = a.i64("chars");
  if (chars < 0 || chars > (1 << 20)) return Reply::refusal("chars out of range");
  static const std::u32string unit = U"Lorem \"ipsum\" dolor\\sit\namet\u2028caf\u00e9 ";
  std::string pad;
  pad.reserve(static_cast<size_t>(chars) * 2);
  for (std::int64_t i = 0; i < chars; ++i) {
    char32_t c = unit[static_cast<size_t>(i) % unit.size()];
    if (c < 0x80) {
      pad += static_cast<char>(c);
    } else if (c < 0x800) {
      pad += static_cast<char>(0xC0 | (c >> 6));
      pad += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      pad += static_cast<char>(0xE0 | (c >> 12));
      pad += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      pad += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return Reply::value(tavro::JsonText{json{{"n", n}, {"pad", pad}}.dump()});
}

tavro::ipc::CommandTable soak_commands() {
  tavro::ipc::CommandTable t;
  t.add("sized", Mode::Sync, {{"n", ArgKind::I64}, {"chars", ArgKind::I64}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) { return sized_answer(a); });
  // Answered from a worker thread after `delay_ms`.
  t.add("sized_later", Mode::Async, {{"n", ArgKind::I64}, {"chars", ArgKind::I64}, {"delay_ms", ArgKind::I64}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<std::int64_t>(a.i64("delay_ms"), 0, 2000)));
          return sized_answer(a);
        });
  return t;
}

// The page's part: `count` calls from number `first` on, `parallel` at a time; every tenth is
// answered later from a worker. Resolves to {ok, bad, first_bad}: ok counts the calls whose
// answer was exactly theirs.
std::string round_script(int first, int count, int parallel) {
  return "const first = " + std::to_string(first) + ", count = " + std::to_string(count) +
         ", parallel = " + std::to_string(parallel) + R"(;
    let ok = 0; const bad = [];
    const one = (n) => {
      const chars = 1400 + (n * 7919) % 42000;
      const slow = n % 10 === 0;
      return window.webkit.messageHandlers.tavro
        .postMessage({cmd: slow ? 'sized_later' : 'sized', args: {n, chars, delay_ms: slow ? 5 + n % 60 : 0}})
        .then((text) => {
          const r = JSON.parse(text);
          if (r.ok && r.value.n === n && r.value.pad.length === chars) ok++; else bad.push([n, text.slice(0, 80)]);
        }, (e) => bad.push([n, 'rejected: ' + e]));
    };
    for (let i = 0; i < count; i += parallel) {
      const batch = [];
      for (let k = 0; k < parallel && i + k < count; k++) batch.push(one(first + i + k));
      await Promise.all(batch);
    }
    return {ok, bad: bad.length, first_bad: bad.slice(0, 3)};)";
}

// Calls left in flight: slow ones still being worked on and quick ones, none awaited.
std::string in_flight_script(int first) {
  return "const first = " + std::to_string(first) + R"(;
    window.__answers = 0;
    for (let k = 0; k < 40; k++) {
      const n = first + k, chars = 1400 + (n * 7919) % 42000;
      window.webkit.messageHandlers.tavro
        .postMessage({cmd: k % 2 ? 'sized' : 'sized_later', args: {n, chars, delay_ms: 50 + k * 5}})
        .then(() => { window.__answers++; }, () => {});
    }
    return true;)";
}

TEST(BridgeReplySoak, ThousandsOfLargeRepliesAcrossReloadsKeepTheProcessAliveAndItsMemoryFlat) {
  const auto commands = soak_commands();
  WebViewHarness h({&tavro::shell::fixture_assets(), &commands, nullptr, true});
  int web_process_ends = 0;
  g_signal_connect(
      h.view(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer n) { ++*static_cast<int*>(n); }),
      &web_process_ends);
  const std::string url = tavro::shell::app_url("index.html");
  ASSERT_TRUE(h.load(url));

  constexpr int kRounds = 10, kCalls = 400, kParallel = 8;
  long settled_kib = 0;
  int n = 1;
  for (int round = 1; round <= kRounds; ++round) {
    if (round % 3 == 0) {
      // Reload with answers on their way: the late ones belong to the document that is gone.
      ASSERT_EQ(h.js(in_flight_script(n)), json(true)) << "round " << round;
      n += 40;
      tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(20 * round));
      ASSERT_TRUE(h.load(url)) << "round " << round;
    }
    auto r = h.js(round_script(n, kCalls, kParallel), std::chrono::seconds(180));
    ASSERT_TRUE(r.has_value()) << "round " << round << ": the page did not finish";
    EXPECT_EQ((*r)["ok"], kCalls) << "round " << round << ": " << r->dump();
    EXPECT_EQ((*r)["bad"], 0) << "round " << round << ": " << r->dump();
    n += kCalls;
    if (round % 3 == 0) {
      // A new document: the old one's calls were left behind.
      EXPECT_EQ(h.js("return typeof window.__answers;"), json("undefined")) << "round " << round;
    }
    tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(200));
    malloc_trim(0);
    const long kib = tavro::testing::rss_kib();
    std::printf("round %d: %d replies, RSS %ld MiB\n", round, kCalls, kib / 1024);
    std::fflush(stdout);
    if (round == 2) settled_kib = kib;
  }
  EXPECT_EQ(web_process_ends, 0);
  // About 110 MB of answers went through after round 2; a kept copy of each would show.
  // AddressSanitizer keeps freed memory in quarantine, so the bound holds for normal builds.
  const long grown_mib = (tavro::testing::rss_kib() - settled_kib) / 1024;
  std::printf("RSS growth after round 2: %ld MiB\n", grown_mib);
  if (!kSanitized) {
    EXPECT_LT(grown_mib, 48) << "the process keeps memory per reply";
  }
}

}  // namespace
