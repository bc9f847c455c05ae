// Signing in by keyboard alone in the real window with the real interface, against the whole
// fake box: the address, Enter, the password, Enter. Enter in the address moves to the password
// field, whether it comes before the address is identified (it identifies first) or after the
// password field appeared; the password never lands in the address, not even when it is typed
// straight after Enter while the box is still identifying the address. Typed straight after a
// remembered account is picked, it lands in the password field too; after a directory account or
// a failed identification it presses nothing and stays out of the address.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using tavro::fakebox::FakeBox;
using tavro::fakebox::FullBox;
using tavro::fakebox::Reply;
using Clock = std::chrono::steady_clock;

// The focused element's id, else its text ("BODY" when the focus is on the page), the address
// field's value, whether the password field is shown, and its value.
constexpr const char* kFocus = R"(
  const el = document.activeElement;
  const email = document.querySelector("input[placeholder='Enter your email']");
  const password = document.querySelector("input[placeholder='Enter your password']");
  return [!el || el === document.body ? 'BODY' : el.id || el.innerText.trim(), email ? email.value : null,
          !!password, password ? password.value : null];)";

// Key presses and pauses sent as one run of real key events, whatever the page does meanwhile.
class KeyRun {
 public:
  KeyRun& press(const std::string& key) {
    steps_.push_back({{"type", "keyDown"}, {"value", key}});
    steps_.push_back({{"type", "keyUp"}, {"value", key}});
    return *this;
  }
  KeyRun& wait(std::chrono::milliseconds ms) {
    steps_.push_back({{"type", "pause"}, {"duration", ms.count()}});
    return *this;
  }
  // Each character, with `gap` after each.
  KeyRun& type(const std::string& text, std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    for (char c : text) {
      press(std::string(1, c));
      if (gap.count() > 0) wait(gap);
    }
    return *this;
  }
  json actions() const { return {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps_}}}}}; }

 private:
  json steps_ = json::array();
};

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
  void perform(const KeyRun& run) {
    json actions = run.actions();
    ASSERT_EQ(driver_->request("POST", "/session/" + session_ + "/actions", &actions).status, 200);
  }
  // The bodies of the requests to `path` the box got so far.
  std::vector<json> requests_to(const std::string& path) {
    std::vector<json> found;
    for (const auto& rec : box_.raw().requests()) {
      if (rec.path == path) found.push_back(json::parse(rec.body, nullptr, false));
    }
    return found;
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

  ASSERT_NO_FATAL_FAILURE(
      perform(KeyRun().type(email).press(kEnter).wait(pause).type(password, std::chrono::milliseconds(50))));

  v = wait_focus([&password](const json& f) { return f[0] == "password" && f[3] == password; });
  EXPECT_EQ(v[1], email) << "a key went into the address";
  EXPECT_EQ(v[0], "password") << v.dump();
  EXPECT_EQ(v[3], password) << "keys of the password were lost or went elsewhere";
  for (const auto& body : requests_to("/v1/auth/identify")) EXPECT_EQ(body.value("email", ""), email) << body.dump();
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

// A fast typist with a slow box: straight after the press that moves on (a remembered account
// picked with Enter, or Enter in the address), the password and Enter at 50 ms a key, while the
// box takes `identify` to answer identification. The keys go into the password field or nowhere:
// none presses a button, edits the address or reaches the box.
enum class Start { kPick, kAddress };
enum class Answer { kPassword, kDirectory, kFailure };
struct TypedAheadRow {
  const char* name;
  Start start;
  Answer answer;
  std::chrono::milliseconds identify;
};

void PrintTo(const TypedAheadRow& row, std::ostream* os) { *os << row.name; }

class SignInTypedAhead : public SignInWindow, public ::testing::WithParamInterface<TypedAheadRow> {};

TEST_P(SignInTypedAhead, KeysTypedAheadPressNothing) {
  const auto& row = GetParam();
  const std::string email = box_.options().email;
  const std::string password = box_.options().password;
  Reply identified = row.answer == Answer::kFailure ? FakeBox::json(500, R"({"detail":"Internal Server Error"})")
                     : row.answer == Answer::kDirectory
                         ? FakeBox::json(200, R"({"next":"provider","label":"Contoso Login"})")
                         : FakeBox::json(200, R"({"next":"password"})");
  identified.head_delay = row.identify;
  box_.raw().on("POST", "/v1/auth/identify", identified);
  json v = wait_focus([](const json& f) { return f[0] == "email"; });
  ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();

  KeyRun run;
  if (row.start == Start::kPick) {
    // A remembered account of this box, shown once the page reads the list again.
    driver_->execute(session_,
                     "localStorage.setItem('tavro.rememberedAccounts.v1', JSON.stringify({[arguments[0]]: "
                     "[{email: arguments[1], lastUsedAt: 1}]})); location.reload();",
                     json::array({"127.0.0.1:" + std::to_string(box_.port()), email}));
    const std::string focus_account =
        "const b = [...document.querySelectorAll('button')].find((b) => "
        "b.innerText.trim() === arguments[0]); if (b) b.focus(); return !!b;";
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (driver_->execute(session_, focus_account, json::array({email})) != true && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    v = wait_focus([&email](const json& f) { return f[0] == email; });
    ASSERT_EQ(v[0], email) << "the remembered account does not hold the focus: " << body_text();
  } else {
    run.type(email);
  }
  ASSERT_NO_FATAL_FAILURE(perform(run.press(kEnter).type(password, std::chrono::milliseconds(50)).press(kEnter)));
  // Every identification (the form's and the timer's, 350 ms after the address) has answered.
  std::this_thread::sleep_for(row.identify + std::chrono::milliseconds(700));

  const auto logins = [this] { return requests_to("/v1/auth/password/verify"); };
  for (const auto& body : requests_to("/v1/auth/identify")) EXPECT_EQ(body.value("email", ""), email) << body.dump();
  EXPECT_TRUE(requests_to("/v1/auth/oidc/start").empty()) << "the directory's button was pressed";
  switch (row.answer) {
    case Answer::kPassword:
      // The typed Enter signed in if the password field had the focus by then, else it did nothing.
      EXPECT_EQ(requests_to("/v1/auth/identify").size(), 1u) << "the account was picked again";
      if (logins().empty()) {
        v = wait_focus([&password](const json& f) { return f[0] == "password" && f[3] == password; });
        EXPECT_EQ(v[0], "password") << v.dump();
        EXPECT_EQ(v[3], password) << "keys of the password were lost or went elsewhere";
        ASSERT_TRUE(driver_->keys(session_, kEnter));
      }
      EXPECT_TRUE(chat_shown()) << body_text();
      ASSERT_EQ(logins().size(), 1u);
      EXPECT_EQ(logins()[0].value("password", ""), password);
      break;
    case Answer::kDirectory:
      v = wait_focus([](const json& f) { return f[0] == "Continue with Contoso Login"; });
      EXPECT_EQ(v[0], "Continue with Contoso Login") << v.dump() << body_text();
      EXPECT_EQ(v[1], email) << "a key went into the address";
      EXPECT_TRUE(logins().empty());
      break;
    case Answer::kFailure:
      v = wait_focus([](const json& f) { return f[0] == "email"; });
      EXPECT_EQ(v[0], "email") << v.dump();
      EXPECT_EQ(v[1], email) << "a key went into the address";
      if (v[2] == true) {
        EXPECT_EQ(v[3], "") << "a key went into the password field";
      }
      EXPECT_TRUE(logins().empty());
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SignInTypedAhead,
    ::testing::Values(TypedAheadRow{"RememberedAccountIdentifiedIn150ms", Start::kPick, Answer::kPassword, 150ms},
                      TypedAheadRow{"RememberedAccountIdentifiedIn1s", Start::kPick, Answer::kPassword, 1000ms},
                      TypedAheadRow{"DirectoryAccountIdentifiedIn150ms", Start::kAddress, Answer::kDirectory, 150ms},
                      TypedAheadRow{"DirectoryAccountIdentifiedIn300ms", Start::kAddress, Answer::kDirectory, 300ms},
                      TypedAheadRow{"IdentifyFailingAfter150ms", Start::kAddress, Answer::kFailure, 150ms},
                      TypedAheadRow{"IdentifyFailingAfter300ms", Start::kAddress, Answer::kFailure, 300ms}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
