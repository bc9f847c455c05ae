// The API keys page in the real window with the real interface, against the whole fake box: a key
// created while the person leaves the page and comes back is shown there, in full and once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using tavro::e2e::kEscape;
using tavro::fakebox::FakeBox;
using tavro::fakebox::FullBox;
using Clock = std::chrono::steady_clock;
using std::chrono_literals::operator""ms;

constexpr const char* kFullKey = "tvr_live_5f7e1c2a9b8d4e6f";

class ApiKeysWindow : public tavro::e2e::AppWindowTest {
 protected:
  void SetUp() override {
    // The box creates a key as the real one does: the key's record and, once, its full text.
    box_.raw().on("POST", "/v1/me/api-keys", [](const auto&) {
      return FakeBox::json(200, json{{"data",
                                      {{"id", "k-9"},
                                       {"user_id", "u-1"},
                                       {"name", "Build bot"},
                                       {"prefix", "tvr_live"},
                                       {"is_active", true},
                                       {"created_at", "2026-12-01T09:00:00Z"},
                                       {"expires_at", nullptr},
                                       {"last_used_at", nullptr},
                                       {"full_api_key", kFullKey}}}}
                                        .dump());
    });
    auto dir = test_data_dir("apikeys-window");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "box.json") << json{
        {"name", "Fake"}, {"host", "127.0.0.1"}, {"port", box_.port()}, {"scheme", "http"}};
    ASSERT_NO_FATAL_FAILURE(open_app(dir));
    ASSERT_NO_FATAL_FAILURE(sign_in());
  }

  // Polls `ok` until it holds or `limit` has passed; whether it held.
  static bool wait_until(const std::function<bool()>& ok, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    do {
      if (ok()) return true;
      std::this_thread::sleep_for(40ms);
    } while (Clock::now() < deadline);
    return false;
  }
  std::optional<std::string> element(const std::string& css) {
    std::optional<std::string> e;
    wait_until([&] { return (e = driver_->find(session_, "css selector", css)).has_value(); });
    return e;
  }
  // The button whose text is `text`, once it is drawn and takes presses.
  std::optional<std::string> button(const std::string& text) {
    std::optional<std::string> e;
    wait_until([&] {
      json found = driver_->execute(session_,
                                    "return [...document.querySelectorAll('button')].some((b) =>"
                                    " b.textContent.trim() === arguments[0] && !b.disabled &&"
                                    " b.getAttribute('aria-disabled') !== 'true');",
                                    json::array({text}));
      return found == true &&
             (e = driver_->find(session_, "xpath", "//button[normalize-space(.)='" + text + "']")).has_value();
    });
    return e;
  }
  void sign_in() {
    auto email = element("input[placeholder='Enter your email']");
    ASSERT_TRUE(email && driver_->click(session_, *email)) << body_text();
    ASSERT_TRUE(driver_->keys(session_, box_.options().email + kEnter));
    auto password = element("input[placeholder='Enter your password']");
    ASSERT_TRUE(password && driver_->click(session_, *password)) << body_text();
    ASSERT_TRUE(driver_->keys(session_, box_.options().password + kEnter));
    ASSERT_TRUE(element("textarea[aria-label='Message']")) << body_text();
  }
  // Goes to the page at `path` by its sidebar link.
  void go(const std::string& path) {
    auto link = element("a[href='" + path + "']");
    ASSERT_TRUE(link && driver_->click(session_, *link)) << body_text();
  }
  // The text of the created key's field, when it is shown.
  std::optional<std::string> shown_key() {
    json v = driver_->execute(session_, "const f = document.getElementById('new-api-key'); return f ? f.value : null;");
    return v.is_string() ? std::optional(v.get<std::string>()) : std::nullopt;
  }

  FullBox box_;
};

TEST_F(ApiKeysWindow, AKeyCreatedWhileThePersonLeftAndCameBackIsShownOnce) {
  auto creating = box_.raw().hold("POST", "/v1/me/api-keys");
  ASSERT_NO_FATAL_FAILURE(go("/me/api-keys"));
  auto create = button("Create API key");
  ASSERT_TRUE(create && driver_->click(session_, *create)) << body_text();
  auto name = element("#api-key-name");
  ASSERT_TRUE(name && driver_->click(session_, *name)) << body_text();
  ASSERT_TRUE(driver_->keys(session_, std::string("Build bot") + kEnter));
  ASSERT_TRUE(creating->wait_reached(1)) << body_text();

  // Away and back while the box creates the key: it answers to the page drawn anew.
  ASSERT_TRUE(driver_->keys(session_, kEscape));
  ASSERT_NO_FATAL_FAILURE(go("/chat"));
  ASSERT_TRUE(element("textarea[aria-label='Message']")) << body_text();
  ASSERT_NO_FATAL_FAILURE(go("/me/api-keys"));
  ASSERT_TRUE(element("button[aria-label='Revoke Laptop scripts']")) << body_text();
  creating->open();

  ASSERT_TRUE(wait_until([this] { return shown_key().has_value(); })) << "the created key is not shown: " << body_text();
  EXPECT_EQ(shown_key(), std::optional<std::string>(kFullKey));
  auto done = button("Done");
  ASSERT_TRUE(done && driver_->click(session_, *done)) << body_text();
  ASSERT_TRUE(wait_until([this] { return !shown_key().has_value(); })) << body_text();

  // Shown once: the page drawn again does not show it any more.
  ASSERT_NO_FATAL_FAILURE(go("/chat"));
  ASSERT_TRUE(element("textarea[aria-label='Message']")) << body_text();
  ASSERT_NO_FATAL_FAILURE(go("/me/api-keys"));
  ASSERT_TRUE(button("Create API key")) << body_text();
  EXPECT_EQ(shown_key(), std::nullopt);
  EXPECT_EQ(body_text().find(kFullKey), std::string::npos);
}

}  // namespace
