// Signing in by keyboard alone in the real window with the real interface, against the whole
// fake box: the address, Enter, the password, Enter. Enter in the address moves to the password
// field, whether it comes before the address is identified (it identifies first) or after the
// password field appeared; the password never lands in the address, not even when it is typed
// straight after Enter while the box is still identifying the address. Typed straight after a
// remembered account is picked, it lands in the password field too; after a directory account or
// a failed identification it presses nothing and stays out of the address. Keys typed ahead end
// with the burst: after a click, an arrow or a pause the person's keys land where the focus is.
// The enrolment form keeps what is typed while its code is checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::kEnter;
using std::chrono_literals::operator""ms;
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

// The focused element as above, the enrolment code's value and the new password's.
constexpr const char* kEnrolment = R"(
  const el = document.activeElement;
  const value = (id) => { const f = document.getElementById(id); return f ? f.value : null; };
  return [!el || el === document.body ? 'BODY' : el.id || el.innerText.trim(), value('enrol-code'),
          value('new-password')];)";

// WebDriver's code points of the keys below, UTF-8 encoded.
constexpr const char* kBackspace = "\uE003";
constexpr const char* kDelete = "\uE017";
constexpr const char* kControl = "\uE009";
constexpr const char* kArrowLeft = "\uE012";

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
  // `key` pressed while `modifier` is held (Ctrl+X).
  KeyRun& chord(const std::string& modifier, const std::string& key) {
    steps_.push_back({{"type", "keyDown"}, {"value", modifier}});
    press(key);
    steps_.push_back({{"type", "keyUp"}, {"value", modifier}});
    return *this;
  }
  json actions() const { return {{"actions", {{{"type", "key"}, {"id", "keyboard"}, {"actions", steps_}}}}}; }
  // The key-ups of the run: once the window has seen them all, every key has been handled.
  int key_ups() const {
    return static_cast<int>(
        std::count_if(steps_.begin(), steps_.end(), [](const json& s) { return s["type"] == "keyUp"; }));
  }

 private:
  json steps_ = json::array();
};

class SignInWindow : public tavro::e2e::AppWindowTest {
 protected:
  // The app opens on the sign-in of a box it knows already.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_app(data_dir_with_box("signin-window", box_.port()))); }

  // Polls `script` until `ok` holds on its array; the last value either way.
  json wait_until(const char* script, const std::function<bool(const json&)>& ok,
                  std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    json v;
    do {
      v = driver_->execute(session_, script);
      if (v.is_array() && ok(v)) return v;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    } while (Clock::now() < deadline);
    return v;
  }
  // Polls the focus until `ok` holds on [focused id, address, password field shown, password].
  json wait_focus(const std::function<bool(const json&)>& ok, std::chrono::seconds limit = std::chrono::seconds(30)) {
    return wait_until(kFocus, ok, limit);
  }
  // Clicks the button that reads `label`, as the pointer does.
  bool click_button(const std::string& label) {
    auto b = driver_->find(session_, "xpath", "//button[normalize-space()='" + label + "']");
    return b && driver_->click(session_, *b);
  }
  // Waits until the page has asked for `n` identifications or more since `since` (a
  // page_record()), has had an answer to every one it asked, and has drawn what they did.
  bool identifications_answered(const json& since, std::size_t n) {
    return AppWindowTest::wait_until([&] {
             const std::size_t asked = asked_since(since, "auth_identify");
             return asked >= n && asked_since(since, "auth_identify", "answered") == asked;
           }) &&
           drawn();
  }
  // Shows the user's address as a remembered account of this box and gives it the focus.
  void focus_remembered_account() {
    const std::string email = box_.options().email;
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
    json v = wait_focus([&email](const json& f) { return f[0] == email; });
    ASSERT_EQ(v[0], email) << "the remembered account does not hold the focus: " << body_text();
  }
  // Waits until the box got a request to `path`.
  bool requested(const std::string& path, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (requests_to(path).empty()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return true;
  }
  void perform(const KeyRun& run) {
    json actions = run.actions();
    ASSERT_EQ(driver_->request("POST", "/session/" + session_ + "/actions", &actions).status, 200)
        << driver_->refusal();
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
      ASSERT_TRUE(driver_->keys(session_, email)) << driver_->refusal();
      v = wait_focus([](const json& f) { return f[2] == true; });
      ASSERT_EQ(v[2], true) << "the password field never appeared: " << body_text();
      EXPECT_EQ(v[0], "email") << "the password field took the focus while the person typed";
      ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
    } else {
      // Enter right behind the last letter, well within the identification's 350 ms.
      ASSERT_TRUE(driver_->keys(session_, email + kEnter)) << driver_->refusal();
    }
    v = wait_focus([](const json& f) { return f[0] == "password"; });
    ASSERT_EQ(v[0], "password") << "Enter in the address did not move to the password field: " << v.dump();
    EXPECT_EQ(v[1], email);

    ASSERT_TRUE(driver_->keys(session_, password)) << driver_->refusal();
    v = driver_->execute(session_, kFocus);
    EXPECT_EQ(v[0], "password");
    EXPECT_EQ(v[1], email) << "the password went into the address";
    ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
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
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  EXPECT_TRUE(chat_shown()) << body_text();
}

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
    ASSERT_NO_FATAL_FAILURE(focus_remembered_account());
  } else {
    run.type(email);
  }
  json before = page_record();
  ASSERT_NO_FATAL_FAILURE(perform(run.press(kEnter).type(password, std::chrono::milliseconds(50)).press(kEnter)));
  // Every key has been handled, and every identification has answered: the pick's (by the
  // address's timer), or the form's after Enter and the timer's, 350 ms after the address.
  ASSERT_TRUE(handled_since(before, 0, run.key_ups())) << body_text();
  ASSERT_TRUE(identifications_answered(before, row.start == Start::kPick ? 1 : 2)) << body_text();

  const auto logins = [this] { return requests_to("/v1/auth/password/verify"); };
  for (const auto& body : requests_to("/v1/auth/identify")) EXPECT_EQ(body.value("email", ""), email) << body.dump();
  EXPECT_EQ(asked_since(before, "auth_directory_start"), 0u) << "the directory's button was pressed";
  EXPECT_TRUE(requests_to("/v1/auth/oidc/start").empty()) << "the directory's button was pressed";
  switch (row.answer) {
    case Answer::kPassword:
      // The typed Enter signed in if the password field had the focus by then, else it did nothing.
      EXPECT_EQ(asked_since(before, "auth_identify"), 1u) << "the account was picked again";
      EXPECT_EQ(requests_to("/v1/auth/identify").size(), 1u) << "the account was picked again";
      if (logins().empty()) {
        v = wait_focus([&password](const json& f) { return f[0] == "password" && f[3] == password; });
        EXPECT_EQ(v[0], "password") << v.dump();
        EXPECT_EQ(v[3], password) << "keys of the password were lost or went elsewhere";
        ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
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

// A remembered account picked with Enter, then, before the box identifies it (1 s), a click into
// the address and an edit there at 55 ms a key: the edit stays in the address, the focus stays
// where the person clicked, nothing is swallowed afterwards, and nothing typed there is sent as
// the password.
enum class Edit { kOrg, kDelete, kCut, kCutAndPaste };
struct EditRow {
  const char* name;
  Edit edit;
};

void PrintTo(const EditRow& row, std::ostream* os) { *os << row.name; }

class SignInPickThenClick : public SignInWindow, public ::testing::WithParamInterface<EditRow> {};

TEST_P(SignInPickThenClick, KeysAfterAClickGoWhereThePersonClicked) {
  const std::string email = box_.options().email;  // ada@example.com
  const std::string password = box_.options().password;
  const std::string edited = email.substr(0, email.size() - 3) + "org";
  box_.raw().on("POST", "/v1/auth/identify", FakeBox::json(200, R"({"next":"password"})"));
  json v = wait_focus([](const json& f) { return f[0] == "email"; });
  ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();
  ASSERT_NO_FATAL_FAILURE(focus_remembered_account());
  json before = page_record();
  // The pick's identification answers once the person has clicked and edited.
  auto identifying = box_.raw().hold("POST", "/v1/auth/identify");

  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().press(kEnter)));
  auto address = driver_->find(session_, "css selector", "input[placeholder='Enter your email']");
  ASSERT_TRUE(address && driver_->click(session_, *address)) << driver_->refusal();
  KeyRun run;
  const auto key = [&run](const std::string& k) { run.press(k).wait(55ms); };
  const auto ctrl = [&run](const char* k) { run.chord(kControl, k).wait(55ms); };
  const auto org_over_com = [&] {
    for (int i = 0; i < 3; ++i) key(kBackspace);
    run.type("org", 55ms);
  };
  switch (GetParam().edit) {
    case Edit::kOrg:
      org_over_com();
      break;
    case Edit::kDelete:
      ctrl("a");
      key(kDelete);
      run.type(edited, 55ms);
      break;
    case Edit::kCut:
      ctrl("a");
      ctrl("x");
      run.type(edited, 55ms);
      break;
    case Edit::kCutAndPaste:
      ctrl("a");
      ctrl("x");
      ctrl("v");
      org_over_com();
      break;
  }
  ASSERT_NO_FATAL_FAILURE(perform(run));
  ASSERT_TRUE(identifying->wait_reached(1)) << body_text();
  identifying->open();

  // The edited address is identified in its turn; the focus stays in it.
  v = wait_focus([&edited](const json& f) { return f[1] == edited && f[2] == true; });
  EXPECT_EQ(v[1], edited) << "the edit did not reach the address: " << v.dump();
  // The box has the edited address's identification, the page's last (the pick's own comes
  // first, if the address's timer sent one before the edit), and the page has had every
  // identification it asked answered.
  ASSERT_TRUE(AppWindowTest::wait_until([&] {
    const auto asked = requests_to("/v1/auth/identify");
    return std::ranges::any_of(asked, [&](const json& body) { return body.value("email", "") == edited; });
  })) << "the edited address was not identified: "
      << json(requests_to("/v1/auth/identify")).dump();
  ASSERT_TRUE(identifications_answered(before, 1)) << "an identification never answered: " << body_text();
  v = driver_->execute(session_, kFocus);
  EXPECT_EQ(v[0], "email") << "the focus left the address the person clicked: " << v.dump();
  EXPECT_EQ(v[3], "") << "keys typed in the address went into the password field";

  // Nothing is swallowed: Enter moves on, and the password is sent as typed.
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().press(kEnter)));
  v = wait_focus([](const json& f) { return f[0] == "password"; });
  ASSERT_EQ(v[0], "password") << v.dump();
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type(password, 55ms).press(kEnter)));
  ASSERT_TRUE(requested("/v1/auth/password/verify")) << body_text();
  for (const auto& body : requests_to("/v1/auth/password/verify")) {
    EXPECT_EQ(body.value("email", ""), edited) << body.dump();
    EXPECT_EQ(body.value("password", ""), password) << body.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Edits, SignInPickThenClick,
                         ::testing::Values(EditRow{"OrgOverCom", Edit::kOrg}, EditRow{"Delete", Edit::kDelete},
                                           EditRow{"CtrlX", Edit::kCut}, EditRow{"CtrlXThenCtrlV", Edit::kCutAndPaste}),
                         [](const auto& row) { return std::string(row.param.name); });

// A directory account identified by the address's own timer while the person paused; then Enter
// and the password at 55 ms a key, and Enter. The keys of that burst never press "Continue with
// ..." (the directory's start fails at once here, so a press would be followed by the last Enter
// pressing it again).
TEST_F(SignInWindow, KeysAfterEnterOnADirectoryAccountIdentifiedDuringAPausePressNothing) {
  const std::string email = box_.options().email;
  const std::string password = box_.options().password;
  Reply identified = FakeBox::json(200, R"({"next":"provider","label":"Contoso Login"})");
  identified.head_delay = 150ms;
  box_.raw().on("POST", "/v1/auth/identify", identified);
  json v = wait_focus([](const json& f) { return f[0] == "email"; });
  ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();

  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type(email, 55ms)));
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!driver_->find(session_, "xpath", "//button[normalize-space()='Continue with Contoso Login']")) {
    ASSERT_LT(Clock::now(), deadline) << "the directory's button never showed: " << body_text();
    std::this_thread::sleep_for(30ms);
  }
  std::this_thread::sleep_for(1500ms);  // the person's pause
  json before = page_record();
  KeyRun burst;
  ASSERT_NO_FATAL_FAILURE(perform(burst.press(kEnter).type(password, 55ms).press(kEnter)));
  // Every key of the burst handled: a press of the directory's button has been asked by then.
  ASSERT_TRUE(handled_since(before, 0, burst.key_ups())) << body_text();

  EXPECT_EQ(asked_since(before, "auth_directory_start"), 0u)
      << "a key typed after Enter pressed the directory's button";
  EXPECT_TRUE(requests_to("/v1/auth/oidc/start").empty()) << "a key typed after Enter pressed the directory's button";
  v = wait_focus([](const json& f) { return f[0] == "Continue with Contoso Login"; });
  EXPECT_EQ(v[0], "Continue with Contoso Login") << v.dump() << body_text();
  EXPECT_EQ(v[1], email) << "a key went into the address";
}

// After a failed identification the rest of the password typed after Enter is swallowed; the
// person's next burst, after a pause or an arrow, edits the address.
enum class Resume { kPause, kArrow };
class SignInAfterFailure : public SignInWindow, public ::testing::WithParamInterface<Resume> {};

TEST_P(SignInAfterFailure, KeysWorkAgainOnceTheBurstIsOver) {
  const std::string email = box_.options().email;
  Reply failed = FakeBox::json(500, R"({"detail":"Internal Server Error"})");
  failed.head_delay = 150ms;
  box_.raw().on("POST", "/v1/auth/identify", failed);
  json v = wait_focus([](const json& f) { return f[0] == "email"; });
  ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();

  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type(email).press(kEnter).type(box_.options().password, 55ms)));
  v = wait_focus([&email](const json& f) { return f[0] == "email" && f[1] == email; });
  ASSERT_EQ(v[1], email) << "a key of the password went into the address: " << v.dump();
  std::string expected;
  if (GetParam() == Resume::kPause) {
    std::this_thread::sleep_for(1200ms);
    ASSERT_NO_FATAL_FAILURE(perform(KeyRun().press(kBackspace)));
    expected = email.substr(0, email.size() - 1);  // ada@example.co
  } else {
    ASSERT_NO_FATAL_FAILURE(perform(KeyRun().press(kArrowLeft).wait(55ms).press(kBackspace)));
    expected = email.substr(0, email.size() - 2) + "m";  // ada@example.cm
  }
  v = wait_focus([&expected](const json& f) { return f[1] == expected; }, std::chrono::seconds(5));
  EXPECT_EQ(v[1], expected) << "the person's key was swallowed";
}

INSTANTIATE_TEST_SUITE_P(PauseOrArrow, SignInAfterFailure, ::testing::Values(Resume::kPause, Resume::kArrow),
                         [](const auto& row) { return std::string(row.param == Resume::kPause ? "Pause" : "Arrow"); });

// The enrolment form: the code, Enter, and the new password at 55 ms a key while the box checks
// the code. What is typed meanwhile goes to the new password, or nowhere after a refusal.
class EnrolmentWindow : public SignInWindow {
 protected:
  void open_enrolment() {
    json v = wait_focus([](const json& f) { return f[0] == "email"; });
    ASSERT_EQ(v[0], "email") << "the address field does not hold the focus: " << body_text();
    ASSERT_TRUE(click_button("Have an enrolment code?")) << driver_->refusal() << body_text();
    v = wait_until(kEnrolment, [](const json& f) { return f[0] == "enrol-code"; });
    ASSERT_EQ(v[0], "enrol-code") << "the code field does not hold the focus: " << body_text();
  }
  void peek_answers(Reply reply, std::chrono::milliseconds delay) {
    reply.head_delay = delay;
    box_.raw().on("GET", "/v1/auth/enrolment", reply);
  }
  static Reply good() { return FakeBox::json(200, R"({"email":"new@example.com","expires_at":""})"); }
  const std::string password_ = "Secret-pass-1";
};

class EnrolmentTypeAhead : public EnrolmentWindow, public ::testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(EnrolmentTypeAhead, PasswordTypedWhileTheCodeIsCheckedLandsInTheNewPassword) {
  peek_answers(good(), GetParam());
  ASSERT_NO_FATAL_FAILURE(open_enrolment());
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type("NEW-42").press(kEnter).type(password_, 55ms)));
  json v = wait_until(kEnrolment, [this](const json& f) { return f[0] == "new-password" && f[2] == password_; });
  EXPECT_EQ(v[0], "new-password") << v.dump() << body_text();
  EXPECT_EQ(v[2], password_) << "keys typed while the code was checked were lost";
}

INSTANTIATE_TEST_SUITE_P(CheckTakes, EnrolmentTypeAhead, ::testing::Values(150ms, 1000ms),
                         [](const auto& row) { return std::to_string(row.param.count()) + "ms"; });

// A refused code sends the focus back to the code field, which shows its text in clear: the new
// password typed ahead goes nowhere, nor does the rest of that burst. The person's next burst,
// after a pause, edits the code.
TEST_F(EnrolmentWindow, KeysTypedAheadOfARefusedCodeAreSwallowed) {
  peek_answers(FakeBox::json(400, R"({"detail":"Invalid or expired code"})"), 0ms);
  auto checking = box_.raw().hold("GET", "/v1/auth/enrolment");
  ASSERT_NO_FATAL_FAILURE(open_enrolment());
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type("ABC-1").press(kEnter).type("Secret", 55ms)));
  ASSERT_TRUE(checking->wait_reached(1)) << body_text();
  checking->open();
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type("-pass-1", 55ms)));
  json v = wait_until(kEnrolment, [this](const json& f) {
    return f[0] == "enrol-code" && body_text().find("invalid or expired") != std::string::npos;
  });
  ASSERT_EQ(v[0], "enrol-code") << v.dump() << body_text();
  EXPECT_EQ(v[1], "ABC-1") << "the password typed ahead is shown in the code field";
  std::this_thread::sleep_for(1200ms);
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type("23")));
  v = wait_until(kEnrolment, [](const json& f) { return f[1] == "ABC-123"; });
  EXPECT_EQ(v[1], "ABC-123") << "the person's keys after a pause were swallowed";
}

// A pointer press on "Set password & sign in": the button keeps the focus while the box takes
// its time, and after the refusal the keys land in the new password.
TEST_F(EnrolmentWindow, APointerPressOnSetPasswordKeepsTheFocus) {
  peek_answers(good(), 0ms);
  Reply refused = FakeBox::json(400, R"({"message":"password does not meet policy: too common"})");
  refused.head_delay = 1000ms;
  box_.raw().on("POST", "/v1/auth/enrolment/complete", refused);
  ASSERT_NO_FATAL_FAILURE(open_enrolment());
  ASSERT_NO_FATAL_FAILURE(perform(KeyRun().type("NEW-42").press(kEnter)));
  json v = wait_until(kEnrolment, [](const json& f) { return f[0] == "new-password"; });
  ASSERT_EQ(v[0], "new-password") << v.dump() << body_text();
  ASSERT_TRUE(driver_->keys(session_, password_)) << driver_->refusal();
  auto confirm = driver_->find(session_, "css selector", "#confirm-password");
  ASSERT_TRUE(confirm && driver_->click(session_, *confirm) && driver_->keys(session_, password_))
      << driver_->refusal();

  ASSERT_TRUE(click_button("Set password & sign in")) << driver_->refusal() << body_text();
  // Until the refusal puts it back on the new password, the focus stays on the button.
  std::vector<json> seen;
  v = wait_until(kEnrolment, [&seen](const json& f) {
    if (seen.empty() || seen.back() != f[0]) seen.push_back(f[0]);
    return f[0] == "new-password";
  });
  ASSERT_EQ(v[0], "new-password") << v.dump() << body_text();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), json("BODY")), 0)
      << "the focus fell to the page while the box worked: " << json(seen).dump();
  ASSERT_TRUE(driver_->keys(session_, "!")) << driver_->refusal();
  v = driver_->execute(session_, kEnrolment);
  EXPECT_EQ(v[2], password_ + "!") << v.dump();
  EXPECT_EQ(requests_to("/v1/auth/enrolment/complete").size(), 1u);
}

}  // namespace
