// The real application under Xvfb, driven through WebKitWebDriver: the page from the
// embedded files, commands through the real bridge, refusals, navigation, local storage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "webdriver.h"

namespace {

using nlohmann::json;
using tavro::e2e::WebDriver;

// The page's own bridge call; resolves to the {ok, ...} answer.
constexpr const char* kInvoke =
    "const done = arguments[arguments.length - 1];"
    "window.webkit.messageHandlers.tavro.postMessage(arguments[0])"
    "  .then(done, e => done({rejected: String(e)}));";

class App : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_dir_ = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "app";
    driver_ = WebDriver::start({{"TAVRO_DATA_DIR", data_dir_.string()}, {"NO_AT_BRIDGE", "1"}}).release();
  }
  static void TearDownTestSuite() {
    if (driver_ && !session_.empty()) driver_->delete_session(session_);
    session_.clear();
    delete driver_;
  }

  // One application for the suite (each start costs seconds); a test that restarts it
  // leaves a fresh one behind.
  void SetUp() override {
    ASSERT_NE(driver_, nullptr) << "WebKitWebDriver did not start";
    if (session_.empty()) open_session();
  }

  static void open_session() {
    auto s = driver_->new_session(TAVRO_E2E_APP, {"--automation"}, std::chrono::seconds(60));
    ASSERT_TRUE(s) << "no WebDriver session with " << TAVRO_E2E_APP;
    session_ = *s;
    // The first document may still be loading.
    for (int i = 0; i < 100 && driver_->execute(session_, "return document.readyState") != "complete"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    return driver_->execute_async(session_, kInvoke, json::array({{{"cmd", cmd}, {"args", args}}}));
  }

  static WebDriver* driver_;
  static std::filesystem::path data_dir_;
  static std::string session_;
};
WebDriver* App::driver_;
std::filesystem::path App::data_dir_;
std::string App::session_;

TEST_F(App, ThePageLoadsFromTheEmbeddedFilesOnTheAppOrigin) {
  // The interface's router may have moved to a route of its own.
  EXPECT_TRUE(driver_->url(session_).starts_with("tavro://localhost/")) << driver_->url(session_);
  json page = driver_->execute(
      session_, "return [document.title, location.origin, isSecureContext, typeof window.__TAVRO_IPC__];");
  EXPECT_EQ(page, json::parse(R"(["Tavro", "tavro://localhost", true, "object"])"));
  // Any route answers the entry page, which the router then reads.
  json chat = driver_->execute_async(
      session_, "const done = arguments[0]; fetch('/chat').then(r => r.text()).then(t => done(t.includes('<title>Tavro</title>')));");
  EXPECT_EQ(chat, true);
}

TEST_F(App, CommandsRoundTripThroughTheBridge) {
  EXPECT_EQ(invoke("reveal_path", {{"path", "/nonexistent/tavro-e2e/report.pdf"}}),
            json::parse(R"({"ok":false,"error":{"code":"not_found","message":"File no longer exists"}})"));
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":true,"value":"0.5.0"})"));
  // Registered at start-up: a second registration is refused with a plain string.
  json hotkey = invoke("register_global_hotkey");
  EXPECT_EQ(hotkey["ok"], false);
  ASSERT_TRUE(hotkey["error"].is_string()) << hotkey;
  EXPECT_NE(hotkey["error"].get<std::string>().find("Super+Shift+L"), std::string::npos);
}

TEST_F(App, UnknownCommandsAndUngrantedOperationsAreRefusedWithTheirTexts) {
  EXPECT_EQ(invoke("no_such_command"), json::parse(R"({"ok":false,"error":"Command no_such_command not found"})"));
  EXPECT_EQ(invoke("plugin:window|set_title", {{"value", "x"}}),
            json::parse(R"({"ok":false,"error":"Command plugin:window|set_title not allowed by ACL"})"));
  EXPECT_EQ(invoke("plugin:shell|execute"),
            json::parse(R"({"ok":false,"error":"Command plugin:shell|execute not allowed by ACL"})"));
}

TEST_F(App, NavigationOffTheAppOriginIsRefused) {
  for (const char* target : {"http://127.0.0.1:9/", "file:///etc/hostname"}) {
    driver_->execute(session_, "window.__marker = 1;");
    driver_->execute(session_, "location.href = arguments[0];", json::array({target}));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(driver_->url(session_).starts_with("tavro://localhost/")) << target;
    EXPECT_EQ(driver_->execute(session_, "return [location.origin, window.__marker]"),
              json::parse(R"(["tavro://localhost", 1])")) << target << ": the document was replaced";
  }
}

TEST_F(App, LocalStorageSurvivesARestart) {
  std::string value = "v" + std::to_string(std::random_device{}());
  driver_->execute(session_, "localStorage.setItem('tavro.e2e', arguments[0]);", json::array({value}));
  ASSERT_TRUE(driver_->delete_session(session_)) << "the view's close must end the window";
  session_.clear();
  open_session();
  EXPECT_EQ(driver_->execute(session_, "return localStorage.getItem('tavro.e2e')"), value);
  EXPECT_TRUE(std::filesystem::exists(data_dir_ / "webview"));
}

// A real key press on the test display: one press, one "new-chat", also after the page
// tried to register the hotkey a second time.
TEST_F(App, TheGlobalHotkeySendsOneNewChatPerPress) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  driver_->execute(session_,
                   "window.__events = [];"
                   "window.__TAVRO_IPC__.event = (name, payload) => window.__events.push([name, payload]);");
  auto press = [] { return std::system("xdotool key super+shift+l") == 0; };
  // Waits for `count` events, then a little longer so that a duplicate would show.
  auto events_once_there = [&](size_t count) {
    json events;
    for (int i = 0; i < 100; ++i) {
      events = driver_->execute(session_, "return window.__events;");
      if (events.is_array() && events.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return driver_->execute(session_, "return window.__events;");
  };
  ASSERT_TRUE(press());
  EXPECT_EQ(events_once_there(1), json::parse(R"([["new-chat", null]])"));
  EXPECT_EQ(invoke("register_global_hotkey")["ok"], false);
  // Well apart from the first press, which a held key's auto-repeat would not be.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_TRUE(press());
  EXPECT_EQ(events_once_there(2), json::parse(R"([["new-chat", null], ["new-chat", null]])"));
}

TEST(AppWithoutAutomation, RefusesAWebDriverSession) {
  auto dir = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "no-automation";
  auto driver = WebDriver::start({{"TAVRO_DATA_DIR", dir.string()}, {"NO_AT_BRIDGE", "1"}});
  ASSERT_NE(driver, nullptr);
  // The driver waits for ever; our own time-out ends the attempt (and the driver's group).
  EXPECT_FALSE(driver->new_session(TAVRO_E2E_APP, {}, std::chrono::seconds(4)));
}

}  // namespace
