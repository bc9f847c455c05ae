// The bridge, channels, events, scheme and navigation policy in a real WebKitGTK view.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "box/box_store.h"
#include "core/process_memory.h"
#include "fakebox/box_command_env.h"
#include "fixture_assets.h"
#include "ipc/args.h"
#include "shell/app_events.h"
#include "shell/link_policy.h"
#include "shell/main_window.h"
#include "shell/web_view.h"
#include "support/test_support.h"
#include "webview_harness.h"

namespace {

using nlohmann::json;
using tavro::fakebox::FakeBox;
using tavro::ipc::ArgKind;
using tavro::ipc::Mode;
using tavro::ipc::Reply;
using tavro::testing::invoke_js;
using tavro::testing::WebViewHarness;

tavro::ipc::CommandTable test_commands() {
  tavro::ipc::CommandTable t;
  t.add("echo", Mode::Sync, {{"v", ArgKind::Value}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) { return Reply::value(a.value("v")); });
  t.add("fail_async", Mode::Async, {}, [](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) {
    return Reply::error({"not_found", "nothing here"});
  });
  t.add("throws", Mode::Async, {},
        [](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) -> Reply { throw std::runtime_error("boom"); });
  // Sends `count` events {"i": k} on `onEvent` from a thread of its own, after answering.
  t.add("stream", Mode::Async, {{"onEvent", ArgKind::Channel}, {"count", ArgKind::I64}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          auto channel = a.channel("onEvent");
          auto count = a.i64("count");
          std::thread([channel, count] {
            for (std::int64_t i = 0; i < count; ++i) channel->send(json{{"i", i}}.dump());
          }).detach();
          return Reply::null();
        });
  // A file as the interface sends one: its name and its bytes (large ones lifted out of the message).
  t.add("upload", Mode::Sync, {{"name", ArgKind::Text}, {"bytes", ArgKind::Bytes}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          const std::string bytes = a.byte_string("bytes");
          return Reply::value(json{{"name", a.text("name")},
                                   {"size", bytes.size()},
                                   {"first", bytes.empty() ? -1 : static_cast<unsigned char>(bytes[0])}});
        });
  // On `closed`: an event and a last word, then close(), then another of each. Then a marker on
  // `after`, which the page gets in the same delivery as anything still queued on `closed`.
  t.add("closed", Mode::Sync, {{"closed", ArgKind::Channel}, {"after", ArgKind::Channel}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          auto closed = a.channel("closed");
          closed->send(R"({"i":0})");
          closed->send_last(R"({"i":1})");
          closed->close();
          const bool refused = closed->send(R"({"i":2})") == tavro::ipc::Channel::Sent::Gone;
          closed->send_last(R"({"i":3})");
          a.channel("after")->send(R"({"marker":true})");
          return Reply::value(refused);
        });
  // A record in its field order, and one event on `onEvent` with its keys in its own order.
  t.add("ordered", Mode::Sync, {{"onEvent", ArgKind::Channel}},
        [](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
          a.channel("onEvent")->send(R"({"type":"stream","content":"x","error_code":null,"a":1})");
          nlohmann::ordered_json record;
          record["zeta"] = 1;
          record["alpha"] = {{"y", 1}, {"b", 2}};
          record["mid"] = 3;
          return Reply::value(record);
        });
  return t;
}

// Records the shell operations the page runs.
struct RecordingPlugins {
  std::vector<json> calls;
  tavro::ipc::CommandTable table;
  RecordingPlugins() {
    table.add("plugin:shell|open", Mode::Sync, {{"path", ArgKind::Text}},
              [this](const tavro::ipc::ArgReader& a, tavro::ipc::AppContext&) {
                calls.push_back({"plugin:shell|open", {{"path", a.text("path")}}});
                return Reply::null();
              });
    for (const char* op : {"plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"})
      table.add(op, Mode::Sync, {}, [this, op](const tavro::ipc::ArgReader&, tavro::ipc::AppContext&) {
        calls.push_back({op});
        return Reply::null();
      });
  }
};

class Bridge : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    commands_ = new tavro::ipc::CommandTable(test_commands());
    plugins_ = new RecordingPlugins;
    h_ = new WebViewHarness({&tavro::shell::fixture_assets(), commands_, &plugins_->table, true});
    ASSERT_TRUE(h_->load(tavro::shell::app_url("index.html")));
  }
  static void TearDownTestSuite() {
    delete h_;
    delete commands_;
    delete plugins_;
  }
  static json call(const std::string& cmd, const json& args = json::object()) {
    auto r = h_->js(invoke_js(cmd, args));
    EXPECT_TRUE(r.has_value()) << cmd;
    return r.value_or(json());
  }
  // The shell operations the page ran: at least `expected` of them, and any that follow shortly.
  static json recorded_calls(std::size_t expected) {
    tavro::testing::pump_until([&] { return plugins_->calls.size() >= expected; });
    tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
    return json(plugins_->calls);
  }
  static tavro::ipc::CommandTable* commands_;
  static RecordingPlugins* plugins_;
  static WebViewHarness* h_;
};
tavro::ipc::CommandTable* Bridge::commands_;
RecordingPlugins* Bridge::plugins_;
WebViewHarness* Bridge::h_;

TEST_F(Bridge, AnswersAreOkValueOrTheErrorExactly) {
  EXPECT_EQ(call("echo", {{"v", {{"b", 1}, {"a", "\u2028x\u2029"}}}}),
            json::parse(R"({"ok":true,"value":{"a":"\u2028x\u2029","b":1}})"));
  EXPECT_EQ(call("echo", {{"v", nullptr}}), json::parse(R"({"ok":true,"value":null})"));
  EXPECT_EQ(call("fail_async"), json::parse(R"({"ok":false,"error":{"code":"not_found","message":"nothing here"}})"));
  EXPECT_EQ(call("throws"),
            json::parse(R"({"ok":false,"error":{"code":"internal_error","message":"Background task failed: boom"}})"));
  EXPECT_EQ(call("echo"),
            json::parse(
                R"({"ok":false,"error":"invalid args `v` for command `echo`: command echo missing required key v"})"));
  // The message as JSON text (how the page sends files) is the same message.
  auto text = h_->js(R"(return JSON.parse(await window.webkit.messageHandlers.tavro.postMessage(
    '{"cmd":"echo","args":{"v":{"b":1,"a":[1,2]}}}'));)");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, json::parse(R"({"ok":true,"value":{"a":[1,2],"b":1}})"));
}

TEST_F(Bridge, RecordsAndChannelEventsKeepTheirKeyOrderOnThePage) {
  auto r = h_->js(R"(
    let event;
    window.__TAVRO_IPC__.channel = (id, events) => { if (id === 3) event = events[0]; };
    const text = await window.webkit.messageHandlers.tavro.postMessage({cmd: 'ordered', args: {onEvent: {__channel: 3}}});
    const value = JSON.parse(text).value;
    for (let i = 0; i < 100 && !event; i++) await new Promise(ok => setTimeout(ok, 20));
    return [typeof text, Object.keys(value), Object.keys(value.alpha), event && Object.keys(event)];)");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::parse(R"(["string", ["zeta","alpha","mid"], ["y","b"], ["type","content","error_code","a"]])"));
}

TEST_F(Bridge, UnknownCommandsAndUngrantedOperationsAreRefusedWithTheirTexts) {
  EXPECT_EQ(call("nope"), json::parse(R"({"ok":false,"error":"Command nope not found"})"));
  EXPECT_EQ(call("Echo"), json::parse(R"({"ok":false,"error":"Command Echo not found"})"));
  EXPECT_EQ(call("echo "), json::parse(R"({"ok":false,"error":"Command echo  not found"})"));
  EXPECT_EQ(call("plugin:window|close"),
            json::parse(R"({"ok":false,"error":"Command plugin:window|close not allowed by ACL"})"));
  EXPECT_EQ(call("plugin:shell|execute"),
            json::parse(R"({"ok":false,"error":"Command plugin:shell|execute not allowed by ACL"})"));
  // Granted, but not built into this shell.
  EXPECT_EQ(call("plugin:updater|check"),
            json::parse(R"({"ok":false,"error":"Command plugin:updater|check not found"})"));
  auto bad = h_->js("return JSON.parse(await window.webkit.messageHandlers.tavro.postMessage('echo'));");
  ASSERT_TRUE(bad);
  EXPECT_EQ((*bad)["ok"], false);
}

// Messages a page may send that the interface never does: each resolves one way, or is refused
// as malformed.
TEST_F(Bridge, OddMessagesResolveOneWayOrAreRefused) {
  // Posted as JSON text; `big(n, b)` is a list of n bytes b, long enough to be lifted.
  const std::string send = R"(
    const big = (n, b) => '[' + new Array(n).fill(b).join(',') + ']';
    const send = async (text) => JSON.parse(await window.webkit.messageHandlers.tavro.postMessage(text));)";
  struct Case {
    const char* name;
    const char* text;  // a JS expression giving the message text
    const char* answer;
  };
  const Case cases[] = {
      {"repeated args: the last one's file, bytes and name",
       R"('{"cmd":"upload","args":{"name":"first","bytes":' + big(3000, 5) + '},"args":{"name":"last","bytes":' +
         big(2500, 7) + '}}')",
       R"({"ok":true,"value":{"first":7,"name":"last","size":2500}})"},
      {"repeated args: the last one's small list",
       R"('{"cmd":"upload","args":{"name":"first","bytes":' + big(3000, 5) + '},"args":{"name":"last","bytes":[9]}}')",
       R"({"ok":true,"value":{"first":9,"name":"last","size":1}})"},
      {"repeated args: the last one's lifted list after a small one",
       R"('{"cmd":"upload","args":{"name":"first","bytes":[9]},"args":{"bytes":' + big(2500, 7) + ',"name":"last"}}')",
       R"({"ok":true,"value":{"first":7,"name":"last","size":2500}})"},
      {"repeated bytes inside args",
       R"('{"cmd":"upload","args":{"bytes":' + big(3000, 5) + ',"name":"n","bytes":' + big(2500, 7) + '}}')",
       R"({"ok":true,"value":{"first":7,"name":"n","size":2500}})"},
      {"repeated cmd", R"('{"cmd":"nope","args":{"v":1},"cmd":"echo"}')", R"({"ok":true,"value":1})"},
      {"a NUL and more after the message", R"('{"cmd":"echo","args":{"v":1}}\0garbage')",
       R"({"ok":false,"error":"invalid IPC message: expected {cmd, args}"})"},
      {"a NUL after the message", R"('{"cmd":"echo","args":{"v":1}}\0')",
       R"({"ok":false,"error":"invalid IPC message: expected {cmd, args}"})"},
      {"a NUL inside a string", R"('{"cmd":"echo","args":{"v":"a\0b"}}')",
       R"({"ok":false,"error":"invalid IPC message: expected {cmd, args}"})"},
      {"the same message whole", R"('{"cmd":"echo","args":{"v":"a\\u0000b"}}')", R"({"ok":true,"value":"a\u0000b"})"},
      {"a file with a NUL after it", R"('{"cmd":"upload","args":{"name":"n","bytes":' + big(3000, 5) + '}}\0x')",
       R"({"ok":false,"error":"invalid IPC message: expected {cmd, args}"})"},
  };
  for (const Case& c : cases) {
    auto r = h_->js(send + "return await send(" + c.text + ");");
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(*r, json::parse(c.answer)) << c.name;
  }
}

// Values WebKit can neither carry nor refuse (its promise would never settle) are refused by
// the page's wrapper at once, as a malformed message; the next call is answered. So is a
// message nested deeper than the native side reads (127 levels, the message itself the
// first): at 30,000 and more WebKit crashes the web process or never settles.
TEST_F(Bridge, MessagesWebKitCannotCarryAreRefusedAtOnce) {
  auto r = h_->js(R"(
    const deep = (n) => { let v = {}; for (let i = 0; i < n; i++) v = {v}; return v; };
    // `levels` of objects and arrays: the message, its args, and v nested to fill the rest.
    const nested = (levels) => { let v = []; for (let i = 3; i < levels; i++) v = i % 2 ? {v} : [v]; return v; };
    const message = (levels) => ({cmd: 'echo', args: {v: nested(levels)}});
    const cyclic = {cmd: 'echo', args: {}};
    cyclic.args.v = cyclic;
    const messages = {
      'a function': {cmd: 'echo', args: {f() {}}},
      'a Symbol': {cmd: 'echo', args: {v: Symbol('s')}},
      'a Proxy': {cmd: 'echo', args: {v: new Proxy({a: 1}, {})}},
      'Proxy args': {cmd: 'echo', args: new Proxy({v: 1}, {})},
      'a DOM node': {cmd: 'echo', args: {v: document.body}},
      'the window': {cmd: 'echo', args: {v: window}},
      'a getter that throws': {cmd: 'echo', args: {get v() { throw new Error('no'); }}},
      'a cmd with its own toString': {cmd: {toString() { return 'echo'; }}, args: {v: 1}},
      'nesting 40,000 deep': {cmd: 'echo', args: {v: deep(40000)}},
      '128 levels': message(128),
      'v nested 30,000 deep': message(30000 + 2),
      'v nested 39,998 deep': message(39998 + 2),
      'a cycle': cyclic,
    };
    const out = {};
    for (const [name, m] of Object.entries(messages)) {
      let settled;
      try {
        settled = await Promise.race([
          window.webkit.messageHandlers.tavro.postMessage(m).then((t) => JSON.parse(t), (e) => 'rejected: ' + e),
          new Promise((ok) => setTimeout(() => ok('no answer within a second'), 1000))]);
      } catch (e) {
        settled = 'threw: ' + e;
      }
      out[name] = settled;
    }
    const edge = JSON.parse(await window.webkit.messageHandlers.tavro.postMessage(message(127)));
    return {out, edge: edge.ok === true && JSON.stringify(edge.value) === JSON.stringify(nested(127)) || edge};)");
  ASSERT_TRUE(r);
  const json refused = json::parse(R"({"ok":false,"error":"invalid IPC message: expected {cmd, args}"})");
  ASSERT_EQ((*r)["out"].size(), 13u) << *r;
  for (const auto& [name, answer] : (*r)["out"].items()) EXPECT_EQ(answer, refused) << name;
  EXPECT_EQ((*r)["edge"], true) << "127 levels are carried end to end";
  EXPECT_EQ(call("echo", {{"v", 1}}), json::parse(R"({"ok":true,"value":1})"));
}

// A lone surrogate in a text of the page (half an emoji) arrives as U+FFFD, as the browser's
// own encoder makes it, whichever way the message is posted; a pair stays one character. A
// text cut at the surrogate is never taken for the whole one, even when characters of two
// bytes before it make the cut text as long in bytes as the whole is in code units: 'éééé\ud800'
// as text with the code unit, 'ééé' with '\ud800xx' after the message.
TEST_F(Bridge, LoneSurrogatesFromThePageArriveAsReplacementCharacters) {
  auto r = h_->js(R"(
    const post = async (m) => JSON.parse(await window.webkit.messageHandlers.tavro.postMessage(m));
    const encoded = (s) => new TextDecoder().decode(new TextEncoder().encode(s));
    const texts = ['hi \ud83d', '\ud83d hi', '\ude00', 'a\ud800\ud800b', '\ude00\ud83d', 'ok \ud83d\ude00',
                   '\udbff\udfff', 'x\ud800\\ud800', '\u00e9\u00e9\u00e9\u00e9\ud800', '\u00e9\u00e9\u00e9'];
    const out = [];
    for (const t of texts) {
      const want = encoded(t);
      const got = [
        await post({cmd: 'echo', args: {v: t}}),                                // an object: JSON.stringify's \ud83d
        await post('{"cmd":"echo","args":{"v":' + JSON.stringify(t) + '}}'),    // text with the escape
        await post('{"cmd":"echo","args":{"v":"' + t.replace(/\\/g, '\\\\') + '"}}'),  // text with the code unit
        await post({cmd: 'echo', args: {v: {[t]: t}}}),                         // in a key
        await post(JSON.stringify({cmd: 'echo', args: {v: t}}) + '\ud800'),     // after the message
        await post(JSON.stringify({cmd: 'echo', args: {v: t}}) + '\ud800xx'),   // after it, and more
      ];
      const expect = [{ok: true, value: want}, {ok: true, value: want}, {ok: true, value: want},
                      {ok: true, value: {[want]: want}}];
      out.push(got.map((g, k) => (k >= 4 ? g.ok === false : JSON.stringify(g) === JSON.stringify(expect[k])) || g));
    }
    return out;)");
  ASSERT_TRUE(r);
  for (const auto& row : *r) EXPECT_EQ(row, json::parse("[true, true, true, true, true, true]")) << *r;
}

// 100,000 events (about 1 MB), more than one call to the page carries, arrive in order.
TEST_F(Bridge, ChannelEventsArriveInOrderBatched) {
  auto r = h_->js(R"(
    window.__got = []; window.__calls = 0;
    window.__TAVRO_IPC__.channel = (id, events) => {
      if (id !== 7) return;
      window.__calls++;
      for (const e of events) window.__got.push(e.i);
    };
    return JSON.parse(await window.webkit.messageHandlers.tavro.postMessage(
        {cmd: 'stream', args: {onEvent: {__channel: 7}, count: 100000}}));)");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::parse(R"({"ok":true,"value":null})"));
  json state;
  ASSERT_TRUE(tavro::testing::pump_until([&] {
    state = h_->js("return [window.__got.length, window.__calls];").value_or(json());
    return state.is_array() && state[0] == 100000;
  })) << state;
  auto first_out_of_order = h_->js(
      "const k = window.__got.findIndex((v, k) => v !== k); return k < 0 ? null : [k, window.__got.slice(Math.max(0, k "
      "- 3), k + 3)];");
  EXPECT_EQ(first_out_of_order, json(nullptr));
  EXPECT_LT(state[1].get<int>(), 10000) << "events are delivered many per script call";
}

// A closed channel hands the page nothing it had not handed over yet, a last word included,
// and nothing sent after.
TEST_F(Bridge, AClosedChannelDeliversNothingMore) {
  auto r = h_->js(R"(
    const got = {};
    window.__TAVRO_IPC__.channel = (id, events) => { (got[id] = got[id] || []).push(...events); };
    const text = await window.webkit.messageHandlers.tavro.postMessage(
        {cmd: 'closed', args: {closed: {__channel: 11}, after: {__channel: 12}}});
    for (let i = 0; i < 500 && !got[12]; i++) await new Promise(ok => setTimeout(ok, 20));
    return [JSON.parse(text).value, got[11] || [], got[12] || []];)");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::parse(R"([true, [], [{"marker":true}]])"));
}

TEST_F(Bridge, ChannelsOfAnEarlierDocumentAreDroppedAfterNavigation) {
  auto r = h_->js(invoke_js("stream", {{"onEvent", {{"__channel", 9}}}, {"count", 300000}}));
  ASSERT_TRUE(r);
  ASSERT_TRUE(h_->load(tavro::shell::app_url("about")));
  ASSERT_TRUE(h_->js("window.__late = 0; window.__TAVRO_IPC__.channel = (id, ev) => { window.__late += ev.length; };"));
  tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_EQ(h_->js("return window.__late;"), json(0));
  ASSERT_TRUE(h_->load(tavro::shell::app_url("index.html")));
}

TEST_F(Bridge, BadChannelArgumentsAreRefused) {
  EXPECT_EQ(call("stream", {{"onEvent", {{"__channel", 0}}}, {"count", 1}})["ok"], false);
  EXPECT_EQ(call("stream", {{"onEvent", 5}, {"count", 1}})["ok"], false);
}

TEST_F(Bridge, NativeEventsReachThePageAsData) {
  ASSERT_TRUE(h_->js("window.__events = []; window.__TAVRO_IPC__.event = (n, p) => window.__events.push([n, p]);"));
  h_->bridge().emit("new-chat", "null");
  h_->bridge().emit("check-for-updates", R"({"t":"</script>\u2028'\""})");
  // Raw U+2028, a quote and backslash in the script text; a byte that is not UTF-8 becomes U+FFFD.
  h_->bridge().emit("it's", "[\"\u2028\\\\'\xff\"]");
  json got;
  ASSERT_TRUE(tavro::testing::pump_until([&] {
    got = h_->js("return window.__events;").value_or(json());
    return got.is_array() && got.size() == 3;
  }));
  EXPECT_EQ(got, json::parse(R"([["new-chat",null],["check-for-updates",{"t":"</script>\u2028'\""}],
                                 ["it's",["\u2028\\'\ufffd"]]])"));
}

TEST_F(Bridge, TheSchemeServesTheEmbeddedFilesWithTheFallbackChain) {
  auto r = h_->js(R"(
    const get = async (p) => { const r = await fetch(p); return [r.status, r.headers.get('content-type'), await r.text()]; };
    return {
      origin: location.origin, secure: isSecureContext, uuid: typeof crypto.randomUUID,
      script: document.getElementById('root').dataset.loaded,
      about: await get('/about'), docs: await get('/docs/'), space: await get('/assets/with%20space.txt'),
      mark: await get('/favicon.png?v=2'), chat: (await get('/chat'))[2].includes('<title>Tavro</title>'),
    };)");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["origin"], "tavro://localhost");
  EXPECT_EQ((*r)["secure"], true);
  EXPECT_EQ((*r)["uuid"], "function");
  EXPECT_EQ((*r)["script"], "yes");
  EXPECT_EQ((*r)["about"][1], "text/html");
  EXPECT_NE((*r)["about"][2].get<std::string>().find("about page"), std::string::npos);
  EXPECT_NE((*r)["docs"][2].get<std::string>().find("docs index"), std::string::npos);
  EXPECT_EQ((*r)["space"][2], "a file with a space");
  EXPECT_EQ((*r)["mark"][1], "image/png");
  EXPECT_EQ((*r)["mark"][2], "mark-bytes");
  EXPECT_EQ((*r)["chat"], true);
}

TEST_F(Bridge, NavigationOffTheAppOriginAndNewWindowsAreRefused) {
  for (const char* target : {"http://127.0.0.1:9/", "file:///etc/hostname", "data:text/html,<p>x</p>"}) {
    ASSERT_TRUE(h_->js(std::string("location.href = '") + target + "'; return true;"));
    tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_TRUE(tavro::shell::is_app_origin(h_->uri())) << target << " -> " << h_->uri();
    EXPECT_EQ(h_->js("return document.getElementById('root') !== null;"), json(true)) << target;
  }
  EXPECT_EQ(h_->js("return window.open('http://127.0.0.1:9/') === null;"), json(true));
}

TEST_F(Bridge, BlankTargetLinksGoToTheSystemHandlerInsteadOfNavigating) {
  plugins_->calls.clear();
  ASSERT_TRUE(h_->js(R"(
    document.body.insertAdjacentHTML('beforeend',
      '<a id="web" target="_blank" href="https://example.com/x"><span id="inner">web</span></a>' +
      '<a id="mail" target="_blank" href="mailto:someone@example.com">mail</a>' +
      '<a id="ftp" target="_blank" href="ftp://example.com/f">ftp</a>' +
      '<a id="same" href="https://example.com/y">same tab</a>');
    for (const id of ['inner', 'mail', 'ftp', 'same']) {
      document.getElementById(id).addEventListener('click', e => e.stopPropagation());
      document.getElementById(id).click();
    }
    return true;)"));
  EXPECT_EQ(recorded_calls(2), json::parse(R"([["plugin:shell|open", {"path": "https://example.com/x"}],
                                                   ["plugin:shell|open", {"path": "mailto:someone@example.com"}]])"));
  EXPECT_TRUE(tavro::shell::is_app_origin(h_->uri())) << h_->uri();
}

TEST_F(Bridge, DragRegionsMoveAndMaximizeTheWindowButNotFromTheirControls) {
  plugins_->calls.clear();
  // Presses as the page receives them: the primary button once, twice, and the secondary one.
  EXPECT_EQ(h_->js(R"(
    document.body.insertAdjacentHTML('beforeend',
      '<header id="bar" data-tavro-drag-region><span id="title">Tavro</span>' +
      '<button id="btn"><svg id="icon"></svg></button><a id="link" href="#">l</a>' +
      '<div data-no-drag><span id="nodrag">x</span></div></header><p id="outside">page</p>');
    const press = (id, init) => {
      const el = document.getElementById(id);
      const down = new MouseEvent('mousedown', {bubbles: true, cancelable: true, button: 0, detail: 1, ...init});
      el.dispatchEvent(down);
      return down.defaultPrevented;
    };
    const dbl = (id) => document.getElementById(id).dispatchEvent(
      new MouseEvent('dblclick', {bubbles: true, cancelable: true, button: 0, detail: 2}));
    const prevented = [press('bar'), press('title'), press('btn'), press('icon'), press('link'), press('nodrag'),
                       press('outside'), press('title', {button: 2}), press('title', {detail: 2})];
    dbl('title'); dbl('icon'); dbl('outside');
    return prevented;)"),
            json::parse("[true, true, false, false, false, false, false, false, false]"));
  EXPECT_EQ(recorded_calls(3), json::parse(R"([["plugin:window|start_dragging"], ["plugin:window|start_dragging"],
                                                   ["plugin:window|internal_toggle_maximize"]])"));
}

TEST(BridgeOrigin, APageOffTheAppOriginGetsNoCommand) {
  auto commands = test_commands();
  WebViewHarness h({&tavro::shell::fixture_assets(), &commands, nullptr, false});
  ASSERT_TRUE(h.load_html("<p>elsewhere</p>", "http://127.0.0.1:9/"));
  EXPECT_EQ(h.js(invoke_js("echo", {{"v", 1}})),
            json::parse(R"({"ok":false,"error":"Command echo not allowed by ACL"})"));
  // The refusal names the command only as a whole: a name with a NUL or a lone surrogate in
  // it would be named cut short.
  auto named = h.js(R"(
    const names = ['box_current\u0000x', 'box_current\ud800', '\ud800box_current', 'box\u00e9\ud83d\ude00'];
    const out = [];
    for (const cmd of names)
      out.push(JSON.parse(await window.webkit.messageHandlers.tavro.postMessage({cmd, args: {}})).error);
    return out;)");
  EXPECT_EQ(named, json::parse(R"(["IPC message not allowed by ACL", "IPC message not allowed by ACL",
                                   "IPC message not allowed by ACL", "Command box\u00e9\ud83d\ude00 not allowed by ACL"])"));
}

// Frames inside the page (a sandboxed srcdoc one of origin "null", an about:blank one of the
// page's own origin) run no command and get no answer but the refusal, whatever they post
// (a message that names no command, such as a text, malformed or not, gets the fixed one);
// the box hears nothing from them, and the page itself goes on working. A frame of the
// page's own origin reaches the page's own wrapper through window.parent, as it can reach
// all of the page, and is answered there; the sandboxed one cannot.
TEST(BridgeFrames, FramesInsideThePageRunNoCommand) {
  FakeBox box;
  box.on("DELETE", "/v1/chat/threads/t1", FakeBox::text(204, ""));
  setenv("TAVRO_BOX_URL", box.url().c_str(), 1);
  auto commands = tavro::ipc::build_command_table();
  WebViewHarness h({&tavro::shell::fixture_assets(), &commands, nullptr, true});
  auto session = std::make_shared<tavro::fakebox::TokenSession>();
  h.context().box = tavro::box::BoxStore::create();
  h.context().box->attach_session(session);
  ASSERT_TRUE(h.load(tavro::shell::app_url("index.html")));

  // The same posts from either frame: the message as the interface writes it, as JSON text
  // (and malformed), and wrapped as the page's wrapper wraps it (with an id; a guessed key; an
  // empty one); then a call through the parent's wrapper.
  const char* posts = R"(async (w) => {
      const h = w.webkit.messageHandlers.tavro;
      const remove = {cmd: 'chat_delete_thread', args: {id: 't1'}};
      const current = {cmd: 'box_current', args: {}};
      const answer = (p) => p.then((t) => JSON.parse(t), (e) => 'rejected: ' + e.message);
      const own = [await answer(h.postMessage(remove)), await answer(h.postMessage(current)),
                   await answer(h.postMessage(JSON.stringify(remove))),
                   await answer(h.postMessage('{"cmd":"chat_delete_thread","args":{"id":')),
                   await answer(h.postMessage({id: 'a.1', message: remove})),
                   await answer(h.postMessage({id: 'a.2', key: 'guess', message: current})),
                   await answer(h.postMessage({id: 'a.3', key: '', message: JSON.stringify(remove)})),
                   w.__TAVRO_IPC__ === undefined];
      let parent;
      try {
        const r = await answer(w.parent.webkit.messageHandlers.tavro.postMessage(current));
        parent = r.ok === true ? 'answered' : r;
      } catch (e) {
        parent = 'blocked: ' + e.name;
      }
      return {own, parent};
    })";
  auto frames = h.js(std::string("const posts = ") + posts + R"(;
    const blank = document.createElement('iframe');
    document.body.appendChild(blank);
    const from_blank = await posts(blank.contentWindow);
    const sandboxed = document.createElement('iframe');
    sandboxed.sandbox = 'allow-scripts';
    const got = new Promise((ok) => addEventListener('message', (e) => ok(e.data)));
    sandboxed.srcdoc = '<script>(' + posts + ')(window).then((r) => parent.postMessage([origin, r], "*"))<\/script>';
    document.body.appendChild(sandboxed);
    return {blank: [blank.contentWindow.origin, from_blank], sandboxed: await got};)");
  ASSERT_TRUE(frames);
  const json refused = json::parse(R"([
      {"ok":false,"error":"Command chat_delete_thread not allowed by ACL"},
      {"ok":false,"error":"Command box_current not allowed by ACL"},
      {"ok":false,"error":"IPC message not allowed by ACL"},
      {"ok":false,"error":"IPC message not allowed by ACL"},
      {"ok":false,"error":"Command chat_delete_thread not allowed by ACL"},
      {"ok":false,"error":"Command box_current not allowed by ACL"},
      {"ok":false,"error":"IPC message not allowed by ACL"},
      true])");
  EXPECT_EQ((*frames)["blank"], json::array({"tavro://localhost", {{"own", refused}, {"parent", "answered"}}}));
  EXPECT_EQ((*frames)["sandboxed"], json::array({"null", {{"own", refused}, {"parent", "blocked: SecurityError"}}}));
  tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(500));
  for (const auto& r : box.requests()) ADD_FAILURE() << "the box heard " << r.method << " " << r.target;

  // The page itself: answered, and its call reaches the box.
  EXPECT_EQ(h.js(invoke_js("chat_delete_thread", {{"id", "t1"}})), json::parse(R"({"ok":true,"value":null})"));
  ASSERT_EQ(box.requests().size(), 1u);
  EXPECT_EQ(box.requests()[0].method, "DELETE");
  EXPECT_EQ(h.js(invoke_js("box_current", json::object())).value_or(json())["ok"], true);
  unsetenv("TAVRO_BOX_URL");
}

// A message from a frame inside the page with an id or a key far longer than the wrapper's is
// refused without reading them: a key or an id of 32 Mi characters costs its refusal no more
// memory than a part of the message that nobody reads (reading one as UTF-8 took about three
// times its length, twice).
TEST_F(Bridge, LongIdsAndKeysAreRefusedWithoutBeingRead) {
  if (tavro::testing::kSanitized) GTEST_SKIP() << "the sanitizer's allocator keeps what is freed";
  ASSERT_TRUE(h_->js(R"(
    window.__frame = document.body.appendChild(document.createElement('iframe'));
    window.__raw = __frame.contentWindow.webkit.messageHandlers.tavro;
    window.__big = '\u4e00'.repeat(32 << 20);
    return true;)"));
  const std::map<std::string, std::string> posts = {
      {"unread", "{id: 'a.1', key: 'guess', message, pad: __big}"},
      {"key", "{id: 'a.1', key: __big, message}"},
      {"id", "{id: __big, key: 'guess', message}"},
  };
  // The first post warms up: the memory it takes stays with the process, free for the next.
  std::map<std::string, long> grew_kib;
  for (const char* name : {"unread", "unread", "key", "id"}) {
    tavro::release_free_memory();
    const long before = tavro::testing::rss_kib();
    ASSERT_TRUE(tavro::testing::reset_peak_rss());
    auto r = h_->js(
        "const message = {cmd: 'box_current', args: {}};"
        "return JSON.parse(await __raw.postMessage(" +
        posts.at(name) + ")).error;");
    grew_kib[name] = tavro::testing::peak_rss_kib() - before;
    EXPECT_EQ(r, json("Command box_current not allowed by ACL")) << name;
  }
  std::printf("peak growth: unread %ld MiB, key %ld MiB, id %ld MiB\n", grew_kib["unread"] / 1024,
              grew_kib["key"] / 1024, grew_kib["id"] / 1024);
  EXPECT_LT(grew_kib["key"], grew_kib["unread"] + (16 << 10));
  EXPECT_LT(grew_kib["id"], grew_kib["unread"] + (16 << 10));
  (void)h_->js("__frame.remove(); delete window.__frame; delete window.__raw; delete window.__big; return true;");
}

// A key press sent to the view every half second while it lives, as a person typing into
// it: WebKit notices an unresponsive web process only by input that goes unanswered.
class KeyPresses {
 public:
  explicit KeyPresses(WebKitWebView* view) : view_(view) { source_ = g_timeout_add(500, &KeyPresses::press, this); }
  ~KeyPresses() { g_source_remove(source_); }
  KeyPresses(const KeyPresses&) = delete;
  KeyPresses& operator=(const KeyPresses&) = delete;

 private:
  static gboolean press(gpointer self) {
    auto* k = static_cast<KeyPresses*>(self);
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(k->view_));
    if (!window) return G_SOURCE_CONTINUE;
    GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
    e->key.window = GDK_WINDOW(g_object_ref(window));
    e->key.keyval = GDK_KEY_a;
    e->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(e, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(k->view_), e);
    gdk_event_free(e);
    return G_SOURCE_CONTINUE;
  }
  WebKitWebView* view_;
  guint source_ = 0;
};

// What a real window "main" needs: the configuration over the fixture files, the test
// commands and a web context with a data directory of its own.
struct WindowParts {
  explicit WindowParts(const char* name)
      : config(std::move(tavro::shell::generated_context(tavro::shell::fixture_assets())).value()),
        commands(test_commands()),
        web(tavro::shell::create_app_context(*config.assets,
                                             {std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / name, false})) {}
  tavro::shell::BridgeDeps deps() { return {&commands, &ctx, &config.permissions, nullptr, "main"}; }

  tavro::shell::AppConfig config;
  tavro::ipc::CommandTable commands;
  tavro::ipc::AppContext ctx;
  tavro::platform::GObjectPtr<WebKitWebContext> web;
};

// The real window "main": its menu's "Check for Updates…" reaches the page exactly once,
// and standard items send nothing.
TEST(MainWindowMenu, CheckForUpdatesReachesThePageOnce) {
  WindowParts parts("main-window");

  struct Lookup final : tavro::platform::WindowLookup {
    tavro::shell::MainWindow* main = nullptr;
    tavro::platform::Window* find_window(std::string_view label) override {
      return label == "main" && main && main->alive() ? main : nullptr;
    }
  } lookup;
  tavro::shell::MainWindow::Handlers handlers;
  handlers.menu_event = [&](std::string_view id) { tavro::shell::handle_menu_event(lookup, id); };
  tavro::shell::MainWindow w(parts.config, parts.web.get(), parts.deps(), false, handlers);
  lookup.main = &w;
  bool loaded = false;
  tavro::testing::pump_until([&] {
    const char* u = webkit_web_view_get_uri(w.view());
    loaded = u && !webkit_web_view_is_loading(w.view());
    return loaded;
  });
  ASSERT_TRUE(loaded);

  // Every item of the menu bar, by its shown label.
  std::map<std::string, GtkWidget*> items;
  std::function<void(GtkWidget*)> walk = [&](GtkWidget* shell) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* c = children; c; c = c->next) {
      GtkWidget* item = GTK_WIDGET(c->data);
      if (!GTK_IS_MENU_ITEM(item)) continue;
      if (const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item))) items[label] = item;
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) walk(sub);
    }
    g_list_free(children);
  };
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(w.gtk_window()));
  GList* rows = gtk_container_get_children(GTK_CONTAINER(box));
  walk(GTK_WIDGET(rows->data));
  g_list_free(rows);
  ASSERT_TRUE(items.count("Check for Updates\u2026"));
  ASSERT_TRUE(items.count("_Copy"));
  EXPECT_TRUE(items.count("Quit Tavro"));
  // The submenus show their names without an access key.
  for (const char* top : {"File", "Edit", "Window", "Help"}) EXPECT_TRUE(items.count(top)) << top;
  EXPECT_TRUE(items.count("About Tavro"));

  // The page's answer to a script, through the window's own view.
  auto page = [&](const char* script) {
    std::optional<json> out;
    bool done = false;
    struct Ctx {
      std::optional<json>* out;
      bool* done;
    } c{&out, &done};
    webkit_web_view_evaluate_javascript(
        w.view(), script, -1, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          auto* c = static_cast<Ctx*>(p);
          if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, nullptr)) {
            char* text = jsc_value_to_json(v, 0);
            *c->out = json::parse(text ? text : "null", nullptr, false);
            g_free(text);
            g_object_unref(v);
          }
          *c->done = true;
        },
        &c);
    tavro::testing::pump_until([&] { return done; });
    return out.value_or(json());
  };
  page("window.__events = []; window.__TAVRO_IPC__.event = (n, p) => window.__events.push([n, p]); 0");
  gtk_menu_item_activate(GTK_MENU_ITEM(items["_Copy"]));
  gtk_menu_item_activate(GTK_MENU_ITEM(items["Check for Updates\u2026"]));
  tavro::testing::pump_until([&] { return page("window.__events.length") == json(1); });
  tavro::testing::pump_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(page("window.__events"), json::parse(R"([["check-for-updates", null]])"));

  w.destroy();
  EXPECT_EQ(lookup.find_window("main"), nullptr);
}

// The page of a window "main" (nothing while it does not answer within 5 s).
json page_of(tavro::shell::MainWindow& w, const std::string& body) {
  return tavro::testing::run_js(w.view(), body, std::chrono::seconds(5)).value_or(json());
}

// Until the window shows a fresh load of the interface (one without window.__marker) whose
// bridge answers.
bool shows_fresh_interface(tavro::shell::MainWindow& w, std::chrono::seconds timeout) {
  const json fresh = json::parse(R"(["complete", true, "tavro://localhost", {"ok":true,"value":1}])");
  return tavro::testing::pump_until(
      [&] {
        return page_of(w,
                       "return [document.readyState, window.__marker === undefined, location.origin, "
                       "JSON.parse(await window.webkit.messageHandlers.tavro.postMessage("
                       "{cmd: 'echo', args: {v: 1}}))]") == fresh;
      },
      timeout);
}

// A window "main" over the fixture interface that counts the ends of its web process.
struct CountedMainWindow {
  explicit CountedMainWindow(const char* name)
      : parts(name), w(parts.config, parts.web.get(), parts.deps(), false, {}) {
    g_signal_connect(
        w.view(), "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer n) { ++*static_cast<int*>(n); }),
        &terminated);
  }
  ~CountedMainWindow() { w.destroy(); }
  WindowParts parts;
  tavro::shell::MainWindow w;
  int terminated = 0;
};

// The real window "main": when its web process dies (here ended through WebKit's own call,
// as a crash would end it), the window loads the interface again and the bridge answers.
TEST(MainWindowPage, ACrashedWebProcessReloadsTheInterface) {
  CountedMainWindow window("main-window-crash");
  auto& w = window.w;
  ASSERT_TRUE(shows_fresh_interface(w, std::chrono::seconds(20)));
  ASSERT_EQ(page_of(w, "window.__marker = 1; return true;"), true);
  webkit_web_view_terminate_web_process(w.view());
  ASSERT_TRUE(tavro::testing::pump_until([&] { return window.terminated > 0; })) << "the web process did not end";
  EXPECT_TRUE(shows_fresh_interface(w, std::chrono::seconds(20)));
}

// The real window "main": a page that posts a message nested 30,000 deep, as the bridge's
// page script would carry it. WebKit's web process may refuse it, die on it or wedge; the
// window stays usable: the call is refused, or the process is replaced and the interface
// loaded again, and the bridge answers.
TEST(MainWindowPage, ADeeplyNestedMessageLeavesTheWindowUsable) {
  CountedMainWindow window("main-window-deep");
  auto& w = window.w;
  ASSERT_TRUE(shows_fresh_interface(w, std::chrono::seconds(20)));
  // No answer when the web process dies while posting it.
  (void)page_of(w,
                "window.__marker = 1; let v = []; for (let i = 0; i < 30000; i++) v = [v];"
                "window.__deep = 'pending';"
                "window.webkit.messageHandlers.tavro.postMessage({cmd: 'echo', args: {v}})"
                "  .then(r => { window.__deep = r; }, e => { window.__deep = 'rejected: ' + e; });"
                "return true;");
  // Input keeps arriving, as from a person who finds the window frozen.
  KeyPresses typing(w.view());
  json deep;
  EXPECT_TRUE(tavro::testing::pump_until(
      [&] {
        deep = page_of(w, "return window.__deep === undefined ? 'reloaded' : window.__deep");
        return deep.is_string() && deep != "pending";
      },
      std::chrono::seconds(60)));
  if (deep == "reloaded") {
    EXPECT_GT(window.terminated, 0);
    // Until the interface is back, the view shows about:blank, which runs no command.
    EXPECT_TRUE(shows_fresh_interface(w, std::chrono::seconds(30)));
  } else {
    EXPECT_EQ(json::parse(deep.get<std::string>()),
              json::parse(R"({"ok":false,"error":"invalid IPC message: expected {cmd, args}"})"));
  }
  EXPECT_EQ(page_of(w, invoke_js("echo", {{"v", 1}})), json::parse(R"({"ok":true,"value":1})"));
}

// The real window "main": a web process that stops answering (the page stuck in a loop) while
// the person keeps typing is ended after a few seconds and the interface loaded again.
TEST(MainWindowPage, AWedgedWebProcessIsReplaced) {
  CountedMainWindow window("main-window-wedged");
  auto& w = window.w;
  ASSERT_TRUE(shows_fresh_interface(w, std::chrono::seconds(20)));
  ASSERT_EQ(page_of(w, "window.__marker = 1; setTimeout(() => { for (;;) {} }, 50); return true;"), true);
  KeyPresses typing(w.view());
  ASSERT_TRUE(tavro::testing::pump_until([&] { return window.terminated > 0; }, std::chrono::seconds(60)))
      << "the wedged web process was left running";
  EXPECT_TRUE(shows_fresh_interface(w, std::chrono::seconds(30)));
}

}  // namespace
