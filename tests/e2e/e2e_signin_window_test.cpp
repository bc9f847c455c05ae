// Signing in by keyboard alone in the real window with the real interface, against the whole
// fake box: the address, Enter, the password, Enter. Enter in the address moves to the password
// field, whether it comes before the address is identified (it identifies first) or after the
// password field appeared; the password never lands in the address.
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
using tavro::fakebox::FullBox;
using Clock = std::chrono::steady_clock;

// The focused element's id ("BODY" when the focus is on the page) and the address field's value.
constexpr const char* kFocus = R"(
  const el = document.activeElement;
  const email = document.querySelector("input[placeholder='Enter your email']");
  return [!el || el === document.body ? 'BODY' : el.id, email ? email.value : null,
          !!document.querySelector("input[placeholder='Enter your password']")];)";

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

}  // namespace
