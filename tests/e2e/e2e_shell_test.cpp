// The real application under Xvfb, driven through WebKitWebDriver: the page from the
// embedded files, commands through the real bridge, refusals, navigation, local storage,
// answers that come late, one instance per data directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include "fakebox/fake_box.h"
#include "webdriver.h"

namespace {

using nlohmann::json;
using tavro::e2e::WebDriver;
using tavro::fakebox::FakeBox;

constexpr const char* kVersionBody =
    R"({"data":{"enforcement":"warn","min_app_version":"0.4.0","os_version":"os 2","backend_version":"1.2.3"}})";

// The box the application is pointed at (box.json in its data directory). Its version
// route answers after the delays a test queued, one per request, else at once.
class SlowBox {
 public:
  SlowBox() {
    box_.on("GET", "/v1/meta/version", [this](const tavro::fakebox::Recorded&) {
      auto reply = FakeBox::json(200, kVersionBody);
      std::lock_guard lk(mu_);
      if (!delays_.empty()) {
        reply.head_delay = delays_.front();
        delays_.pop_front();
      }
      return reply;
    });
  }
  // Its handler uses the members below.
  ~SlowBox() { box_.stop(); }
  SlowBox(const SlowBox&) = delete;
  SlowBox& operator=(const SlowBox&) = delete;
  void queue(std::initializer_list<std::chrono::milliseconds> delays) {
    std::lock_guard lk(mu_);
    delays_.insert(delays_.end(), delays);
  }
  uint16_t port() const { return box_.port(); }

 private:
  FakeBox box_;
  std::mutex mu_;
  std::deque<std::chrono::milliseconds> delays_;
};

void write_box_json(const std::filesystem::path& dir, uint16_t port) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "box.json") << json{{"name", "Fake"}, {"host", "127.0.0.1"}, {"port", port}, {"scheme", "http"}};
}

class App : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_dir_ = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "app";
    box_ = new SlowBox;
    write_box_json(data_dir_, box_->port());
    driver_ = WebDriver::start({{"TAVRO_DATA_DIR", data_dir_.string()}, {"NO_AT_BRIDGE", "1"}}).release();
  }
  static void TearDownTestSuite() {
    if (driver_ && !session_.empty()) driver_->delete_session(session_);
    session_.clear();
    delete driver_;
    delete box_;
  }

  // One application for the suite (each start costs seconds); a test that restarts it
  // leaves a fresh one behind.
  void SetUp() override {
    ASSERT_NE(driver_, nullptr) << "WebKitWebDriver did not start";
    if (session_.empty()) open_session();
  }

  static void open_session() {
    auto s = driver_->new_session(TAVRO_E2E_APP, {"--automation"}, std::chrono::seconds(60));
    ASSERT_TRUE(s) << "no WebDriver session with " << TAVRO_E2E_APP << "\n" << driver_->refusal();
    session_ = *s;
    // The first document may still be loading.
    for (int i = 0; i < 100 && driver_->execute(session_, "return document.readyState") != "complete"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  json invoke(const std::string& cmd, const json& args = json::object()) {
    return driver_->invoke(session_, cmd, args);
  }

  // The page's keys of the answer's value, in the order the page sees them.
  json keys_of(const std::string& cmd) {
    return driver_->execute_async(session_,
                                  "const done = arguments[arguments.length - 1];"
                                  "window.webkit.messageHandlers.tavro.postMessage(arguments[0])"
                                  "  .then(text => done(Object.keys(JSON.parse(text).value)));",
                                  json::array({{{"cmd", cmd}, {"args", json::object()}}}));
  }

  static WebDriver* driver_;
  static SlowBox* box_;
  static std::filesystem::path data_dir_;
  static std::string session_;
};
WebDriver* App::driver_;
SlowBox* App::box_;
std::filesystem::path App::data_dir_;
std::string App::session_;

TEST_F(App, ThePageLoadsFromTheEmbeddedFilesOnTheAppOrigin) {
  // The interface's router may have moved to a route of its own.
  EXPECT_TRUE(driver_->url(session_).starts_with("tavro://localhost/")) << driver_->url(session_);
  json page = driver_->execute(
      session_, "return [document.title, location.origin, isSecureContext, typeof window.__TAVRO_IPC__];");
  EXPECT_EQ(page, json::parse(R"(["Tavro", "tavro://localhost", true, "object"])"));
  // Any route answers the entry page, which the router then reads.
  json chat = driver_->execute_async(session_,
                                     "const done = arguments[0]; fetch('/chat').then(r => r.text()).then(t => "
                                     "done(t.includes('<title>Tavro</title>')));");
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
              json::parse(R"(["tavro://localhost", 1])"))
        << target << ": the document was replaced";
  }
}

TEST_F(App, LocalStorageSurvivesARestart) {
  std::string value = "v" + std::to_string(std::random_device{}());
  driver_->execute(session_, "localStorage.setItem('tavro.e2e', arguments[0]);", json::array({value}));
  ASSERT_TRUE(driver_->delete_session(session_)) << "the view's close must end the window\n" << driver_->refusal();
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

// Records reach the page in their own field order, not sorted or shuffled by the transport.
TEST_F(App, RecordsKeepTheirKeyOrderOnThePage) {
  EXPECT_EQ(keys_of("box_current"),
            json::parse(R"(["name","host","port","scheme","pinned","lan_host","public_host"])"));
  EXPECT_EQ(keys_of("box_meta_version"),
            json::parse(R"(["backend_version","os_version","min_app_version","enforcement"])"));
}

// Calls the box answers 11 to 14 s late (past the time WebKit keeps the JS context it lent
// to the message handler), one after another and overlapping, and one it never answers
// (the client's 15 s deadline): every call gets its answer and the application stays up.
TEST_F(App, LateAnswersInARowAndInterleavedKeepTheAppUp) {
  using std::chrono::milliseconds;
  const json version = json::parse(kVersionBody)["data"];
  for (int i = 0; i < 3; ++i) {
    box_->queue({milliseconds(11500)});
    EXPECT_EQ(invoke("box_meta_version"), (json{{"ok", true}, {"value", version}})) << "call " << i;
  }
  box_->queue(
      {milliseconds(11000), milliseconds(13500), milliseconds(12000), milliseconds(20000), milliseconds(12500)});
  json all = driver_->execute_async(session_, R"(
    const done = arguments[arguments.length - 1];
    const call = (cmd) => window.webkit.messageHandlers.tavro.postMessage({cmd, args: {}}).then(JSON.parse);
    const late = [];
    for (let i = 0; i < 5; i++) late.push(call('box_meta_version'));
    // Quick calls answered meanwhile.
    const quick = [];
    for (let i = 0; i < 20; i++) quick.push(call('plugin:app|version'));
    Promise.all([Promise.all(late), Promise.all(quick)]).then(done, e => done(String(e)));)");
  ASSERT_TRUE(all.is_array()) << all;
  int answered = 0, timed_out = 0;
  for (const json& r : all[0]) {
    if (r == json{{"ok", true}, {"value", version}})
      ++answered;
    else if (r["ok"] == false && r["error"]["code"] == "network_error")
      ++timed_out;
    else
      ADD_FAILURE() << r;
  }
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(timed_out, 1);
  EXPECT_EQ(all[1].size(), 20u);
  // Still up, still answering.
  EXPECT_EQ(invoke("plugin:app|version"), json::parse(R"({"ok":true,"value":"0.5.0"})"));
}

// Starts the application without WebDriver; its exit status, or nullopt when it is still
// running after `timeout` (then it is ended).
std::optional<int> run_app(const std::filesystem::path& data_dir, std::chrono::seconds timeout) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TAVRO_DATA_DIR", data_dir.c_str(), 1);
    ::execl(TAVRO_E2E_APP, TAVRO_E2E_APP, nullptr);
    ::_exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return std::nullopt;
}

// Two applications on two data directories run side by side; a further start on either
// directory brings that one's window forward and exits at once.
TEST_F(App, ASecondStartOnTheSameDataDirectoryBringsTheWindowForwardAndExits) {
  auto other_dir = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "other-app";
  auto other_driver = WebDriver::start({{"TAVRO_DATA_DIR", other_dir.string()}, {"NO_AT_BRIDGE", "1"}});
  ASSERT_NE(other_driver, nullptr);
  auto other = other_driver->new_session(TAVRO_E2E_APP, {"--automation"}, std::chrono::seconds(60));
  ASSERT_TRUE(other) << "a second application on its own data directory must start\n" << other_driver->refusal();
  auto focused = [&](WebDriver& d, const std::string& s) { return d.execute(s, "return document.hasFocus()"); };
  auto wait_focus = [&](WebDriver& d, const std::string& s) {
    for (int i = 0; i < 100 && focused(d, s) != true; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return focused(d, s);
  };

  EXPECT_EQ(run_app(other_dir, std::chrono::seconds(20)), 0);
  EXPECT_EQ(wait_focus(*other_driver, *other), true);
  EXPECT_EQ(run_app(data_dir_, std::chrono::seconds(20)), 0);
  EXPECT_EQ(wait_focus(*driver_, session_), true);
  EXPECT_EQ(focused(*other_driver, *other), false);
  // Both still answer.
  EXPECT_EQ(invoke("plugin:app|version")["ok"], true);
  other_driver->delete_session(*other);
}

TEST(AppWithoutAutomation, RefusesAWebDriverSession) {
  auto dir = std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / "no-automation";
  auto driver = WebDriver::start({{"TAVRO_DATA_DIR", dir.string()}, {"NO_AT_BRIDGE", "1"}});
  ASSERT_NE(driver, nullptr);
  // The driver waits for ever; our own time-out ends the attempt (and the driver's group).
  EXPECT_FALSE(driver->new_session(TAVRO_E2E_APP, {}, std::chrono::seconds(4)));
}

}  // namespace
