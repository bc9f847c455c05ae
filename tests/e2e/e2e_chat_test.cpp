// The real window under Xvfb, driven through WebKitWebDriver: a chat stream from the fake box
// reaches the page through the bridge and a channel, and the page stops it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fakebox/chat_scripts.h"
#include "webdriver.h"

namespace {

using nlohmann::json;
using tavro::e2e::WebDriver;
using tavro::fakebox::FakeBox;

// Runs one chat stream end to end: a scripted box answer goes through the app's bridge into a page
// array, and a stop command ends it early. The test drives the page by script, calling the bridge
// commands directly instead of using the interface. Order matters: sign in, install the channel
// handler, start the stream, then stop it with the id that the start returned. What the page
// collected is checked first, then what the box received.
TEST(ChatInTheWindow, AStreamReachesThePageAndThePageStopsIt) {
  FakeBox box;
  // An answer that would trickle for a minute unless stopped.
  box.on("POST", "/v1/chat/threads/t1/messages",
         FakeBox::sse(tavro::fakebox::trickle(tavro::fakebox::sse_event("stream", R"({"content":"tok"})"), 1200,
                                              std::chrono::milliseconds(50))));
  auto dir = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "chat-app";
  auto driver = WebDriver::start({{"TAVRO_DATA_DIR", dir.string()},
                                  {"TAVRO_AUTH_MODE", "mock"},
                                  {"TAVRO_BOX_URL", box.url()},
                                  {"NO_AT_BRIDGE", "1"}});
  ASSERT_NE(driver, nullptr) << "WebKitWebDriver did not start";
  auto session = driver->new_session(TAVRO_E2E_APP, {"--automation"}, std::chrono::seconds(60));
  ASSERT_TRUE(session) << driver->refusal();
  // Waits at least 5 s in all (100 tries, 50 ms apart) for the page to load, then goes on either
  // way.
  for (int i = 0; i < 100 && driver->execute(*session, "return document.readyState") != "complete"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto invoke = [&](const std::string& cmd, const json& args) { return driver->invoke(*session, cmd, args); };

  json login = invoke("auth_password_login", {{"email", "a@example.com"}, {"password", "pw"}});
  ASSERT_EQ(login["ok"], true) << login;
  // The page collects what channel 7 delivers.
  driver->execute(*session,
                  "window.__chat = [];"
                  "window.__TAVRO_IPC__.channel = (id, events) => { if (id === 7) window.__chat.push(...events); };"
                  "return true;");
  // The 7 in "__channel" must match the id that the page's handler filters on, or window.__chat
  // stays empty.
  json started =
      invoke("chat_stream_start", {{"threadId", "t1"}, {"content", "hello"}, {"onEvent", {{"__channel", 7}}}});
  ASSERT_EQ(started["ok"], true) << started;
  const std::string id = started["value"].get<std::string>();

  json events;
  // Three events are enough to prove streaming: at 50 ms apiece they take a fraction of the
  // script's 60 s (1200 × 50 ms), so the stop below lands mid-answer.
  for (int i = 0; i < 200; ++i) {
    events = driver->execute(*session, "return window.__chat;");
    if (events.size() >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(events.size(), 3u) << events;
  // The SSE event name "stream" arrives as the "type" member, merged into the data object.
  EXPECT_EQ(events[0], json::parse(R"({"content":"tok","type":"stream"})"));

  EXPECT_EQ(invoke("chat_stream_stop", {{"streamId", id}}), json::parse(R"({"ok":true,"value":null})"));
  for (int i = 0; i < 200; ++i) {
    events = driver->execute(*session, "return window.__chat;");
    // The empty check comes first because back() on an empty array is undefined.
    if (!events.empty() && events.back() == json::parse(R"({"type":"done"})")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(events.back(), json::parse(R"({"type":"done"})")) << events;
  // Nothing follows the "done".
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  json after = driver->execute(*session, "return window.__chat;");
  // An equal size rules out late tokens; the count below also rules out a second "done" that came
  // before the last poll.
  EXPECT_EQ(after.size(), events.size());
  int done = 0;
  for (const auto& e : after) done += e == json::parse(R"({"type":"done"})");
  EXPECT_EQ(done, 1);

  auto requests = box.requests();
  // Exactly one request also means that the mock sign-in and the stop sent none to the box.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].body, R"({"content":"hello"})");
  EXPECT_TRUE(requests[0].header("authorization").value_or("").starts_with("Bearer "))
      << requests[0].header("authorization").value_or("");
  driver->delete_session(*session);
}

}  // namespace
