// What an account leaves ends with its session, in the real window against the whole fake box
// with two accounts (answering by the bearer token): A creates an API key and leaves the page
// before the box answers, so the key waits unseen; A signs out everywhere; B signs in on the same
// window and opens API keys. From B's sign-in on nothing of A's is ever drawn (a watcher in the
// page records every change), and B sees B's own key.
#include <gtest/gtest.h>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using tavro::fakebox::FullBox;

// Texts only A's session had: A's name, A's keys (its own and the one it created), the created secret.
const json kAnnMarks = json::array({"Ada Lovelace", "Laptop scripts", "ann-build", "tvr_secret_"});

class SessionWindow : public tavro::e2e::AppWindowTest {
 protected:
  // The app opens on the sign-in of a box it knows already.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_app(data_dir_with_box("session-window", box_.port()))); }

  json script(const std::string& s, const json& args = json::array()) { return driver_->execute(session_, s, args); }
  bool shows(const std::string& text) { return body_text().find(text) != std::string::npos; }
  // Moves the page to `path` as a link would, without loading it anew.
  void go(const std::string& path) {
    script("history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));", {path});
  }
  // Presses the button named `name` (in the open dialog with `in_dialog`) once it is there.
  bool press(const std::string& name, bool in_dialog = false) {
    return wait_until([&] {
      return script(
                 "const root = arguments[1] ? document.querySelector('[role=dialog]') : document;"
                 "const b = root && [...root.querySelectorAll('button')].find("
                 "  (b) => b.textContent.trim() === arguments[0]);"
                 "if (b) b.click();"
                 "return !!b;",
                 {name, in_dialog}) == true;
    });
  }
  void type_into(const std::string& css, const std::string& text) {
    auto field = element(css);
    ASSERT_TRUE(field && driver_->click(session_, *field)) << driver_->refusal() << body_text();
    ASSERT_TRUE(driver_->keys(session_, text)) << driver_->refusal();
  }

  FullBox box_{{.other_email = "bob@example.com"}};
};

TEST_F(SessionWindow, AKeyCreatedAndLeftUnseenIsNeverShownToTheNextAccount) {
  ASSERT_NO_FATAL_FAILURE(sign_in(box_));
  go("/me/api-keys");
  ASSERT_TRUE(wait_until([&] { return shows("Laptop scripts"); })) << body_text();
  auto creating = box_.raw().hold("POST", "/v1/me/api-keys");
  ASSERT_TRUE(press("Create API key"));
  ASSERT_NO_FATAL_FAILURE(type_into("[role=dialog] input", std::string("ann-build") + kEnter));
  ASSERT_TRUE(creating->wait_reached(1)) << body_text();
  // Away on the dashboard, which lists the keys: the new key shows there once the creation has
  // ended, nothing of the API keys page drawn; its secret waits to be shown.
  go("/dashboard");
  creating->open();
  ASSERT_TRUE(wait_until([&] { return shows("ann-build"); })) << body_text();
  ASSERT_FALSE(shows("tvr_secret_"));

  go("/me/profile");
  ASSERT_TRUE(press("Sign out everywhere"));
  ASSERT_TRUE(press("Sign out everywhere", /*in_dialog=*/true));
  ASSERT_NO_FATAL_FAILURE(type_into("input[placeholder='Enter your email']", box_.options().other_email + kEnter));
  ASSERT_NO_FATAL_FAILURE(type_into("input[placeholder='Enter your password']", box_.options().other_password));
  // Watched from B's sign-in on: every change of the page, and each frame.
  script(
      "const found = (window.__marksSeen = []);"
      "const look = () => {"
      "  const texts = [document.body.innerText, ...[...document.querySelectorAll('input, textarea')].map((f) => "
      "f.value)];"
      "  for (const m of arguments[0]) if (!found.includes(m) && texts.some((t) => t.includes(m))) found.push(m);"
      "};"
      "new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true, "
      "attributes: true });"
      "const frame = () => { look(); requestAnimationFrame(frame); };"
      "frame();",
      json::array({kAnnMarks}));
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  // B's first screen is the page A left (the profile): B's own.
  ASSERT_TRUE(wait_until([&] { return shows(box_.options().other_name); })) << body_text();

  go("/me/api-keys");
  ASSERT_TRUE(wait_until([&] { return shows("Other's key"); })) << body_text();
  go("/dashboard");
  ASSERT_TRUE(wait_until([&] { return shows("Other's key"); })) << body_text();
  go("/me/api-keys");
  ASSERT_TRUE(wait_until([&] { return shows("Other's key"); })) << body_text();
  EXPECT_EQ(script("return window.__marksSeen"), json::array()) << body_text();
  EXPECT_FALSE(shows("API key created"));
}

}  // namespace
