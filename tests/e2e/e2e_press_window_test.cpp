// A press is what the person aimed at, in the real window with the real interface against the
// whole fake box: the second click of a double click never presses what took the first's place
// (Send's Stop, Stop's Send, the chip that moved up), and a second click on a busy Continue is no
// press: the password typed on after it reaches the password field whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using tavro::fakebox::FullBox;
using tavro::fakebox::Gate;
using std::chrono_literals::operator""ms;

constexpr const char* kMessage = "textarea[aria-label='Message']";

class PressWindow : public tavro::e2e::AppWindowTest {
 protected:
  void SetUp() override {
    // A data directory that knows the box already: the app opens on the sign-in.
    auto dir = data_dir_with_box("press-window", box_.port());
    // A double-click time a loaded machine cannot outlast: the two clicks of double_clicked() are
    // one double click for the window, however late the second reaches it. (A click elsewhere
    // still starts a new series.)
    std::filesystem::create_directories(dir / "config" / "gtk-3.0");
    std::ofstream(dir / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-double-click-time=3000\n";
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(open_app(dir));
  }

  json script(const std::string& s, const json& args = json::array()) { return driver_->execute(session_, s, args); }
  bool shown(const std::string& css) { return script("return !!document.querySelector(arguments[0])", {css}) == true; }
  std::string value(const std::string& css) {
    json v = script("const e = document.querySelector(arguments[0]); return e ? e.value : null", {css});
    return v.is_string() ? v.get<std::string>() : std::string("(none)");
  }
  // Sends `text` from the message field and waits until its answer has ended.
  void send_and_wait(const std::string& text) {
    auto field = element(kMessage);
    ASSERT_TRUE(field && driver_->click(session_, *field)) << driver_->refusal();
    ASSERT_TRUE(driver_->keys(session_, text + kEnter)) << driver_->refusal();
    ASSERT_TRUE(element("button[aria-label='Stop']")) << driver_->refusal() << body_text();
    ASSERT_TRUE(element("button[aria-label='Send']")) << driver_->refusal() << body_text();
  }
  void continue_double_clicked(std::chrono::milliseconds gap);
  // A double click on `css` (see double_click) that the window took as one: its second click the
  // second of a series.
  bool double_clicked(const std::string& css, std::chrono::milliseconds gap) {
    if (!double_click(css, gap)) return false;
    json r = page_record();
    EXPECT_EQ(r["clicks"], 2) << "the window took the two clicks on " << css << " as " << r.dump();
    return r["clicks"] == 2;
  }
  // The messages the person has sent to the box so far.
  std::size_t messages_sent() {
    std::size_t n = 0;
    for (const auto& r : box_.raw().requests())
      if (r.method == "POST" && r.path.ends_with("/messages")) ++n;
    return n;
  }

  FullBox box_{{.answer = "one two three four five six seven eight", .chunk = 4, .pace = 40ms}};
};

TEST_F(PressWindow, SendDoubleClickedDoesNotStopItsAnswer) {
  ASSERT_NO_FATAL_FAILURE(sign_in(box_));
  // A first exchange: the conversation's layout is drawn, and Stop comes in Send's place.
  ASSERT_NO_FATAL_FAILURE(send_and_wait("first"));
  for (auto gap : {100ms, 200ms}) {
    SCOPED_TRACE(gap.count());
    auto rest = box_.hold_answers();
    auto field = element(kMessage);
    ASSERT_TRUE(field && driver_->click(session_, *field)) << driver_->refusal();
    ASSERT_TRUE(driver_->keys(session_, "again")) << driver_->refusal();
    json before = page_record();
    // Both clicks handled: a stop, had the second pressed one, has put Send back and been asked.
    ASSERT_TRUE(double_clicked("button[aria-label='Send']", gap)) << driver_->refusal();
    ASSERT_TRUE(rest->wait_reached(1)) << body_text();
    EXPECT_TRUE(shown("button[aria-label='Stop']")) << "the second click stopped the answer";
    EXPECT_EQ(asked_since(before, "chat_stream_stop"), 0u) << "the second click stopped the answer";
    rest->open();
    ASSERT_TRUE(element("button[aria-label='Send']")) << driver_->refusal() << body_text();
    EXPECT_EQ(box_.streams_cut(), 0) << "the second click cut the answer";
  }
}

TEST_F(PressWindow, StopDoubleClickedDoesNotSendTheFollowUp) {
  ASSERT_NO_FATAL_FAILURE(sign_in(box_));
  ASSERT_NO_FATAL_FAILURE(send_and_wait("first"));
  auto rest = box_.hold_answers();
  auto field = element(kMessage);
  ASSERT_TRUE(field && driver_->click(session_, *field)) << driver_->refusal();
  ASSERT_TRUE(driver_->keys(session_, std::string("again") + kEnter)) << driver_->refusal();
  ASSERT_TRUE(rest->wait_reached(1)) << body_text();
  ASSERT_TRUE(element("button[aria-label='Stop']")) << driver_->refusal() << body_text();
  ASSERT_TRUE(driver_->keys(session_, "follow-up")) << driver_->refusal();
  const std::size_t sent = messages_sent();
  json before = page_record();
  // Both clicks handled: a send, had the second pressed one, has emptied the field and been asked.
  ASSERT_TRUE(double_clicked("button[aria-label='Stop']", 100ms)) << driver_->refusal();
  ASSERT_TRUE(element("button[aria-label='Send']")) << driver_->refusal() << "Stop did not stop: " << body_text();
  EXPECT_EQ(value(kMessage), "follow-up") << "the second click sent the follow-up";
  EXPECT_EQ(asked_since(before, "chat_stream_start"), 0u) << "the second click sent the follow-up";
  EXPECT_EQ(messages_sent(), sent) << "the second click sent the follow-up";
  // The answer held at the gate goes on to find the page gone from it.
  rest->open();
  EXPECT_TRUE(wait_until([this] { return box_.streams_cut() == 1; })) << "the box kept streaming after Stop";
}

TEST_F(PressWindow, AChipRemovedByADoubleClickLeavesTheNextOne) {
  ASSERT_NO_FATAL_FAILURE(sign_in(box_));
  // Two files of equal names' width and size dropped on the composer: two chips alike.
  script(R"(
    const dt = new DataTransfer();
    for (const name of ['photo1.txt', 'photo2.txt']) dt.items.add(new File(['same'], name, { type: 'text/plain' }));
    document.querySelector('[data-composer-frame]').dispatchEvent(
        new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));)");
  ASSERT_TRUE(element("button[aria-label='Remove photo2.txt']")) << driver_->refusal() << body_text();
  ASSERT_TRUE(wait_until(
      [this] { return script("return !!document.querySelector('[data-chip] svg.animate-spin')") == false; }));
  // Both clicks handled: the chip the second would have removed is gone by then.
  ASSERT_TRUE(double_clicked("button[aria-label='Remove photo1.txt']", 100ms)) << driver_->refusal();
  ASSERT_TRUE(wait_until([this] { return !shown("button[aria-label='Remove photo1.txt']"); })) << body_text();
  EXPECT_TRUE(shown("button[aria-label='Remove photo2.txt']")) << "the second click removed photo2.txt too";
}

// Continue double-clicked, its clicks `gap` apart, while the box identifies the address; the
// password typed on straight away, Enter at the end. The whole password waits for its field.
void PressWindow::continue_double_clicked(std::chrono::milliseconds gap) {
  auto identifying = box_.raw().hold("POST", "/v1/auth/identify");
  auto email = element("input[placeholder='Enter your email']");
  ASSERT_TRUE(email && driver_->click(session_, *email)) << driver_->refusal() << body_text();
  ASSERT_TRUE(driver_->keys(session_, box_.options().email)) << driver_->refusal();
  ASSERT_TRUE(double_clicked("button[type='submit']", gap)) << driver_->refusal();
  ASSERT_TRUE(driver_->keys(session_, box_.options().password + kEnter)) << driver_->refusal();
  ASSERT_TRUE(identifying->wait_reached(1)) << body_text();
  identifying->open();
  const std::string password = "input[placeholder='Enter your password']";
  ASSERT_TRUE(element(password)) << driver_->refusal() << body_text();
  wait_until([&] { return value(password) != ""; }, std::chrono::seconds(5));
  EXPECT_EQ(value(password), box_.options().password) << "keys were lost";
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  ASSERT_TRUE(element(kMessage)) << driver_->refusal() << "not signed in: " << body_text();
}

TEST_F(PressWindow, ContinueDoubleClickedThenThePasswordTypedOnKeepsAllOfIt) { continue_double_clicked(0ms); }

TEST_F(PressWindow, ContinueClickedTwice120MsApartThenThePasswordTypedOnKeepsAllOfIt) {
  continue_double_clicked(120ms);
}

}  // namespace
