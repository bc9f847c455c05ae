#pragma once
// A test with the app's window open under WebKitWebDriver, on a data directory of its own;
// the session ends with the test.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "fakebox/full_box.h"
#include "webdriver.h"

namespace tavro::e2e {

class AppWindowTest : public ::testing::Test {
 protected:
  // The driver goes here too, before the members of the test (a fake box, say) it may still call.
  void TearDown() override {
    if (driver_ && !session_.empty()) driver_->delete_session(session_);
    driver_.reset();
  }

  // "<TAVRO_DATA_DIR>/<prefix>-<test name>": the data directory of this test.
  static std::filesystem::path test_data_dir(const std::string& prefix) {
    return std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) /
           (prefix + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // Starts the driver with `data_dir` as the app's data directory and opens a session on
  // TAVRO_UI_E2E_APP; call with ASSERT_NO_FATAL_FAILURE.
  void open_app(const std::filesystem::path& data_dir) {
    driver_ = WebDriver::start({{"TAVRO_DATA_DIR", data_dir.string()}, {"NO_AT_BRIDGE", "1"}});
    ASSERT_NE(driver_, nullptr) << "WebKitWebDriver did not start";
    auto s = driver_->new_session(TAVRO_UI_E2E_APP, {"--automation"}, std::chrono::seconds(90));
    ASSERT_TRUE(s) << "no WebDriver session with " << TAVRO_UI_E2E_APP << "\n" << driver_->refusal();
    session_ = *s;
  }

  // The data directory `test_data_dir(prefix)`, knowing the box at `port` already: the app opened
  // on it starts on the sign-in.
  static std::filesystem::path data_dir_with_box(const std::string& prefix, uint16_t port) {
    auto dir = test_data_dir(prefix);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "box.json") << nlohmann::json{
        {"name", "Fake"}, {"host", "127.0.0.1"}, {"port", port}, {"scheme", "http"}};
    return dir;
  }

  // What the page shows, for failure messages.
  std::string body_text() {
    nlohmann::json t = driver_->execute(session_, "return document.body ? document.body.innerText : ''");
    return t.is_string() ? t.get<std::string>() : std::string();
  }

  // Polls `ok` until it holds or `limit` has passed; whether it held.
  static bool wait_until(const std::function<bool()>& ok, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      if (ok()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // The element `css` names, once it is there (nullopt if it is not within `limit`).
  std::optional<std::string> element(const std::string& css, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::optional<std::string> e;
    wait_until([&] { return (e = driver_->find(session_, "css selector", css)).has_value(); }, limit);
    return e;
  }

  // The middle of the element `css` in the viewport, as [x, y] (no pair when it is not there).
  nlohmann::json middle(const std::string& css) {
    return driver_->execute(session_,
                            "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
                            "return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];",
                            nlohmann::json::array({css}));
  }

  // Runs the mouse's `pointer` actions as one run of real input; whether the driver took them.
  // The pointer's state is released after, so a button left down cannot leak into the next run.
  bool pointer_actions(const nlohmann::json& pointer) {
    nlohmann::json body = {
        {"actions",
         {{{"type", "pointer"}, {"id", "mouse"}, {"parameters", {{"pointerType", "mouse"}}}, {"actions", pointer}}}}};
    bool ok = driver_->request("POST", "/session/" + session_ + "/actions", &body).status == 200;
    driver_->release_actions(session_);
    return ok;
  }

  // What the page has seen since this was first asked on it: the mouse-ups and key-ups the window
  // got, and the commands the page asked of the native side and the answers it got, by name (an
  // event's listen or unlisten with the event's: "plugin:event|unlisten close-requested")
  // ({ups, clicks, keyUps, asked, answered}; clicks: the last mouse-up's count of clicks in its
  // series, 2 for a double click's second). The counts listen on the window, capturing, where no
  // control can stop them; a click is dispatched with its mouse-up, and a key's press before its
  // key-up, so a count that has moved tells that the press was handled.
  nlohmann::json page_record() {
    return driver_->execute(session_, R"(
      if (!window.__pageRecord) {
        const r = (window.__pageRecord = { ups: 0, clicks: 0, keyUps: 0, asked: {}, answered: {} });
        window.addEventListener('mouseup', (e) => { r.ups++; r.clicks = e.detail; }, true);
        window.addEventListener('keyup', () => r.keyUps++, true);
        const bridge = window.webkit.messageHandlers.tavro;
        const post = bridge.postMessage;
        const count = (of, cmd) => (of[cmd] = (of[cmd] || 0) + 1);
        bridge.postMessage = function (m) {
          const { cmd: name, args } = typeof m === 'string' ? JSON.parse(m) : m;
          const cmd = typeof args?.event === 'string' ? `${name} ${args.event}` : name;
          count(r.asked, cmd);
          const answer = post.apply(this, arguments);
          answer.finally(() => count(r.answered, cmd)).catch(() => {});
          return answer;
        };
      }
      return window.__pageRecord;)");
  }
  // How often the page has asked for `cmd` (or got its answer, with `of` "answered") since `since`
  // (a page_record()).
  std::size_t asked_since(const nlohmann::json& since, const std::string& cmd, const char* of = "asked") {
    const auto count = [&](const nlohmann::json& r) { return r[of].value(cmd, std::size_t{0}); };
    return count(page_record()) - count(since);
  }
  // Waits until the page has drawn what it had pending: two frames, then the tasks queued before
  // (the renders and effects scheduled by what came before); whether it did.
  bool drawn() {
    return driver_->execute_async(session_, R"(
      const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => {
        const c = new MessageChannel();
        c.port1.onmessage = () => done(true);
        c.port2.postMessage(null);
      }));)") == true;
  }
  // Waits until the window has seen `ups` mouse-ups and `key_ups` key-ups more than `since` (a
  // page_record()) and the page has drawn what they did. Whether it did within 30 s.
  bool handled_since(const nlohmann::json& since, int ups, int key_ups = 0) {
    return wait_until([&] {
             nlohmann::json now = page_record();
             return now.is_object() && now["ups"].get<int>() >= since["ups"].get<int>() + ups &&
                    now["keyUps"].get<int>() >= since["keyUps"].get<int>() + key_ups;
           }) &&
           drawn();
  }

  // A double click on the middle of `css`, its two clicks `gap` apart, as one run of real input.
  // It returns once the page has handled both clicks and drawn what they did: what the second
  // click would have changed on the page shows by then. (On a loaded machine the window may take
  // the two as single clicks, the second held past the double-click time: page_record()'s clicks
  // tell.)
  // Each is aimed 6 px aside from the last (beyond the window's double-click distance of 5), so
  // that its first click starts a series of its own even within the double-click time.
  bool double_click(const std::string& css, std::chrono::milliseconds gap) {
    using nlohmann::json;
    json at = middle(css);
    if (!at.is_array() || at.size() != 2) return false;
    aside_ = -aside_;
    const int x = at[0].get<int>() + aside_;
    json before = page_record();
    return before.is_object() &&
           pointer_actions(json::array({{{"type", "pointerMove"}, {"origin", "viewport"}, {"x", x}, {"y", at[1]}},
                                        {{"type", "pointerDown"}, {"button", 0}},
                                        {{"type", "pointerUp"}, {"button", 0}},
                                        {{"type", "pause"}, {"duration", gap.count()}},
                                        {{"type", "pointerDown"}, {"button", 0}},
                                        {{"type", "pointerUp"}, {"button", 0}}})) &&
           handled_since(before, 2);
  }

  // Signs in on the sign-in page with `box`'s account, by email, Enter, password, Enter, and
  // waits for the chat's message field; each step may take `limit`. Call with
  // ASSERT_NO_FATAL_FAILURE.
  void sign_in(const fakebox::FullBox& box, std::chrono::seconds limit = std::chrono::seconds(30)) {
    auto email = element("input[placeholder='Enter your email']", limit);
    ASSERT_TRUE(email && driver_->click(session_, *email)) << driver_->refusal() << body_text();
    ASSERT_TRUE(driver_->keys(session_, box.options().email + kEnter)) << driver_->refusal();
    auto password = element("input[placeholder='Enter your password']", limit);
    ASSERT_TRUE(password && driver_->click(session_, *password)) << driver_->refusal() << body_text();
    ASSERT_TRUE(driver_->keys(session_, box.options().password + kEnter)) << driver_->refusal();
    ASSERT_TRUE(element("textarea[aria-label='Message']", limit)) << driver_->refusal() << body_text();
  }

  std::unique_ptr<WebDriver> driver_;
  std::string session_;

 private:
  int aside_ = 3;  // where the next double click is aimed, from the middle: 3 px right or left
};

}  // namespace tavro::e2e
