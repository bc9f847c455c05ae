// Signing in by keyboard alone in the real window with the real interface, against the whole
// fake box: the address, Enter, the password, Enter. Enter in the address moves to the password
// field, whether it comes before the address is identified (it identifies first) or after the
// password field appeared; the password never lands in the address, not even when it is typed
// straight after Enter while the box is still identifying the address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using tavro::fakebox::FakeBox;
using tavro::fakebox::FullBox;
using tavro::fakebox::Reply;
using Clock = std::chrono::steady_clock;

// The focused element's id ("BODY" when the focus is on the page), the address field's value,
// whether the password field is shown, and its value.
constexpr const char* kFocus = R"(
  const el = document.activeElement;
  const email = document.querySelector("input[placeholder='Enter your email']");
  const password = document.querySelector("input[placeholder='Enter your password']");
  return [!el || el === document.body ? 'BODY' : el.id, email ? email.value : null, !!password,
          password ? password.value : null];)";

class SignInWindow : public tavro::e2e::AppWindowTest {
 protected:
  void SetUp() override {
    // A data directory per test that knows the box already: the app opens on the sign-in.
    auto dir = test_data_dir("signin-window");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "box.json") << json{
        {"name", "Fake"}, {"host", "127.0.0.1"}, {"port", box_.port()}, {"scheme", "http"}};
    ASSERT_NO_FATAL_FAILURE(open_app(dir));
  }

  // Polls the focus until `ok` holds on [focused id, address, password field shown]; the last
  // value either way.
  json wait_focus(const std::function<bool(const json&)>& ok, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    json v;
    do {
      v = driver_->execute(session_, kFocus);
      if (v.is_array() && ok(v)) return v;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (Clock::now() < deadline);
    return v;
  }
  bool chat_shown(std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    do {
      if (driver_->find(session_, "css selector", "textarea[aria-label='Message']")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return false;
  }

  // Types the address into the focused address field; with `wait_for_timer`, waits until the
  // password field appeared on its own (the focus stays in the address) before pressing Enter.
  void sign_in_by_keyboard(bool wait_for_timer) {
    const std::string email = box_.options().email;
    const std::string password = box_.options().password;
    json v = wait_focus([](const json& f) { return f[0] == "email"; });
    ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();

    if (wait_for_timer) {
      ASSERT_TRUE(driver_->keys(session_, email));
      v = wait_focus([](const json& f) { return f[2] == true; });
      ASSERT_EQ(v[2], true) << "the password field never appeared: " << body_text();
      EXPECT_EQ(v[0], "email") << "the password field took the focus while the person typed";
      ASSERT_TRUE(driver_->keys(session_, kEnter));
    } else {
      // Enter right behind the last letter, well within the identification's 350 ms.
      ASSERT_TRUE(driver_->keys(session_, email + kEnter));
    }
    v = wait_focus([](const json& f) { return f[0] == "password"; });
    ASSERT_EQ(v[0], "password") << "Enter in the address did not move to the password field: " << v.dump();
    EXPECT_EQ(v[1], email);

    ASSERT_TRUE(driver_->keys(session_, password));
    v = driver_->execute(session_, kFocus);
    EXPECT_EQ(v[0], "password");
    EXPECT_EQ(v[1], email) << "the password went into the address";
    ASSERT_TRUE(driver_->keys(session_, kEnter));
    EXPECT_TRUE(chat_shown()) << body_text();
  }

  FullBox box_;
};

TEST_F(SignInWindow, EnterBeforeTheAddressIsIdentifiedIdentifiesThenMovesToThePassword) { sign_in_by_keyboard(false); }

TEST_F(SignInWindow, EnterAfterThePasswordFieldAppearedMovesToIt) { sign_in_by_keyboard(true); }

// The box takes `identify` to answer identification; the person presses Enter right behind the
// address, waits `pause` and types the password at 50 ms a key, all in one run of real key
// events, whatever the page is doing meanwhile.
struct TypeAheadRow {
  std::chrono::milliseconds identify;
  std::chrono::milliseconds pause;
};

class SignInTypeAhead : public SignInWindow, public ::testing::WithParamInterface<TypeAheadRow> {};

TEST_P(SignInTypeAhead, PasswordTypedStraightAfterEnterLandsInThePasswordField) {
  const auto [identify, pause] = GetParam();
  const std::string email = box_.options().email;
  const std::string password = box_.options().password;
  Reply identified = FakeBox::json(200, R"({"next":"password"})");
  identified.head_delay = identify;
  box_.raw().on("POST", "/v1/auth/identify", identified);
  json v = wait_focus([](const json& f) { return f[0] == "email"; });
  ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();

  json steps = json::array();
  auto press = [&steps](const std::string& key) {
    steps.push_back({{"type", "keyDown"}, {"value", key}});
    steps.push_back({{"type", "keyUp"}, {"value", key}});
  };
  auto wait = [&steps](std::chrono::milliseconds ms) {
    steps.push_back({{"type", "pause"}, {"duration", ms.count()}});
  };
  for (char c : email) press(std::string(1, c));
  press(kEnter);
  wait(pause);
  for (char c : password) {
    press(std::string(1, c));
    wait(std::chrono::milliseconds(50));
  }
  json actions = {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps}}}}};
  ASSERT_EQ(driver_->request("POST", "/session/" + session_ + "/actions", &actions).status, 200);

  v = wait_focus([&password](const json& f) { return f[0] == "password" && f[3] == password; });
  EXPECT_EQ(v[1], email) << "a key went into the address";
  EXPECT_EQ(v[0], "password") << v.dump();
  EXPECT_EQ(v[3], password) << "keys of the password were lost or went elsewhere";
  for (const auto& rec : box_.raw().requests()) {
    if (rec.path == "/v1/auth/identify") {
      EXPECT_EQ(json::parse(rec.body, nullptr, false).value("email", ""), email) << "identify saw " << rec.body;
    }
  }
  ASSERT_TRUE(driver_->keys(session_, kEnter));
  EXPECT_TRUE(chat_shown()) << body_text();
}

using std::chrono_literals::operator""ms;
INSTANTIATE_TEST_SUITE_P(IdentifyDelayAndPause, SignInTypeAhead,
                         ::testing::Values(TypeAheadRow{0ms, 150ms}, TypeAheadRow{500ms, 300ms},
                                           TypeAheadRow{1000ms, 500ms}),
                         [](const auto& row) {
                           return "identify" + std::to_string(row.param.identify.count()) + "msPause" +
                                  std::to_string(row.param.pause.count()) + "ms";
                         });

}  // namespace
