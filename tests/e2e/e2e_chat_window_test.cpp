// A person's first chat in the real window with the real interface: connect to the box by
// its address, sign in, send a message, watch the answer arrive piece by piece, stop it,
// and go on with the composer. And an incognito chat, left, then the window closed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "app_window.h"
#include "fakebox/full_box.h"

namespace {

using nlohmann::json;
using tavro::e2e::gone;
using tavro::e2e::kEnter;
using tavro::e2e::request_close;
using tavro::fakebox::FullBox;
using Clock = std::chrono::steady_clock;

constexpr int kPieces = 300;

// "a001 a002 ... a300 ": one numbered word per piece, so the page shows how far it got.
std::string numbered_answer() {
  std::string text;
  char word[8];
  for (int i = 1; i <= kPieces; ++i) {
    std::snprintf(word, sizeof word, "a%03d ", i);
    text += word;
  }
  return text;
}

class ChatWindow : public tavro::e2e::AppWindowTest {
 protected:
  void SetUp() override {
    // A data directory per test: each starts with no box known.
    ASSERT_NO_FATAL_FAILURE(open_app(test_data_dir("chat-window")));
  }

  // Polls `script` until `ok` holds on its value; the last value either way.
  json wait_for(const std::string& script, const std::function<bool(const json&)>& ok,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = Clock::now() + limit;
    json v;
    do {
      v = driver_->execute(session_, script);
      if (ok(v)) return v;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    } while (Clock::now() < deadline);
    return v;
  }
  // The element `css` names (or, after "xpath:", the button with that text), once it is there
  // (within a minute unless `limit` says otherwise).
  std::optional<std::string> element(const std::string& css, std::chrono::seconds limit = std::chrono::seconds(60)) {
    if (!css.starts_with("xpath:")) return AppWindowTest::element(css, limit);
    std::optional<std::string> e;
    const std::string xpath = "//button[normalize-space()='" + css.substr(6) + "']";
    wait_until([&] { return (e = driver_->find(session_, "xpath", xpath)).has_value(); }, limit);
    return e;
  }
  // Clicks `css` and types `text` into it.
  bool type_into(const std::string& css, const std::string& text) {
    auto e = element(css);
    return e && driver_->click(session_, *e) && driver_->keys(session_, text);
  }
  // Connects to `box` by its address and signs in with its account; the chat page shows.
  void sign_in(FullBox& box) {
    ASSERT_EQ(wait_for("return document.body.innerText.includes('Enter address manually')",
                       [](const json& v) { return v == true; }),
              true)
        << body_text();
    // The screen starts its network scan as it shows, and the list of found boxes above the
    // button changes height as the scan starts and ends: a click aimed just before such a
    // change lands beside the button, so it is given again until the form opens.
    std::optional<std::string> address;
    for (int i = 0; i < 10 && !address; ++i) {
      auto open_form = driver_->find(session_, "xpath", "//button[normalize-space()='Enter address manually']");
      ASSERT_TRUE(open_form && driver_->click(session_, *open_form)) << driver_->refusal() << body_text();
      address = element("#box-address", std::chrono::seconds(2));
    }
    ASSERT_TRUE(address) << driver_->refusal() << body_text();
    ASSERT_TRUE(type_into("#box-address", "http://127.0.0.1:" + std::to_string(box.port()) + kEnter))
        << driver_->refusal() << body_text();
    ASSERT_NO_FATAL_FAILURE(AppWindowTest::sign_in(box, std::chrono::seconds(60)));
  }
  // Clicks the button whose text is `label`, once it is there.
  bool click_button(const std::string& label) {
    auto b = element("xpath:" + label);
    return b && driver_->click(session_, *b);
  }
};

// The number of the last answer piece on the page (0: none yet) and how many answers show
// their first piece.
constexpr const char* kProgress = R"(
  const text = document.body ? document.body.innerText : '';
  const words = text.match(/\ba\d{3}\b/g) || [];
  const last = words.length ? Number(words[words.length - 1].slice(1)) : 0;
  return [last, (text.match(/\ba001\b/g) || []).length];)";

TEST_F(ChatWindow, SignInSendWatchTheAnswerStreamStopItAndGoOn) {
  FullBox box({.answer = numbered_answer(), .chunk = 5, .pace = std::chrono::milliseconds(120)});

  sign_in(box);
  if (HasFatalFailure()) return;

  // The chat page; a message sent with Enter.
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("Count for me, please") + kEnter))
      << driver_->refusal() << body_text();

  // The answer grows on the page piece by piece while the Stop button shows.
  std::vector<int> seen;
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (seen.size() < 4 && Clock::now() < deadline) {
    json p = driver_->execute(session_, kProgress);
    int last = p.is_array() ? p[0].get<int>() : 0;
    if (last > 0 && (seen.empty() || last > seen.back())) seen.push_back(last);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_GE(seen.size(), 4u) << "the answer did not grow on the page: " << body_text();
  EXPECT_LT(seen.back(), kPieces) << "the whole answer came at once";

  auto stop = element("button[aria-label='Stop']", std::chrono::seconds(5));
  ASSERT_TRUE(stop) << "no Stop button while the answer streams";
  ASSERT_TRUE(driver_->click(session_, *stop)) << driver_->refusal();

  // The Send button comes back, the box sees the answer cut off, and the page's answer
  // stays where it stopped.
  ASSERT_TRUE(element("button[aria-label='Send']", std::chrono::seconds(20))) << driver_->refusal() << body_text();
  const auto cut_deadline = Clock::now() + std::chrono::seconds(20);
  while (box.streams_cut() < 1 && Clock::now() < cut_deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(box.streams_cut(), 1) << "the box kept streaming after Stop";
  // The page may still show what was on its way and reread the thread once: it settles
  // within a few pieces' time and then stays, with the box writing nothing more either.
  json before = driver_->execute(session_, kProgress), after;
  std::size_t sent = box.pieces_sent();
  const auto settle_deadline = Clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a dozen pieces' time
    after = driver_->execute(session_, kProgress);
    if ((after == before && box.pieces_sent() == sent) || Clock::now() > settle_deadline) break;
    before = after;
    sent = box.pieces_sent();
  }
  EXPECT_EQ(after, before) << "the answer went on after Stop";
  EXPECT_EQ(box.pieces_sent(), sent) << "the box went on after Stop";
  ASSERT_TRUE(after.is_array());
  EXPECT_GE(after[0].get<int>(), seen.back());
  EXPECT_LE(after[0].get<int>(), static_cast<int>(sent));
  EXPECT_LT(after[0].get<int>(), kPieces);
  EXPECT_EQ(driver_->find(session_, "css selector", "button[aria-label='Stop']"), std::nullopt);

  // The composer takes the next message, and its answer starts.
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", "And again")) << driver_->refusal();
  EXPECT_EQ(driver_->execute(session_, "return document.querySelector(\"textarea[aria-label='Message']\").value"),
            "And again");
  EXPECT_EQ(driver_->execute(session_, "return document.querySelector(\"button[aria-label='Send']\").disabled"), false);
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  json both = wait_for(kProgress, [](const json& v) { return v.is_array() && v[1].get<int>() >= 2; });
  EXPECT_EQ(both[1], 2) << body_text();
  auto stop_again = element("button[aria-label='Stop']", std::chrono::seconds(10));
  if (stop_again) driver_->click(session_, *stop_again);
}

// The messages the page has sent to the box (each a POST to a thread's messages), as sent.
std::vector<std::string> messages_posted(FullBox& box) {
  std::vector<std::string> bodies;
  for (const auto& r : box.raw().requests())
    if (r.method == "POST" && r.path.ends_with("/messages")) bodies.push_back(r.body);
  return bodies;
}

int rewinds(FullBox& box) {
  int n = 0;
  for (const auto& r : box.raw().requests())
    if (r.method == "POST" && r.path.ends_with("/rewind")) ++n;
  return n;
}

// The box's path of the thread the page last sent a message to.
std::string thread_posted_to(FullBox& box) {
  std::string thread;
  for (const auto& r : box.raw().requests())
    if (r.method == "POST" && r.path.ends_with("/messages"))
      thread = r.path.substr(0, r.path.size() - std::string("/messages").size());
  return thread;
}

// The box does a rewind of `thread` (its path), and answers it, once the gate returned opens.
std::shared_ptr<tavro::fakebox::Gate> rewind_held(FullBox& box, const std::string& thread) {
  return box.raw().hold("POST", thread + "/rewind");
}

// The answer has ended and the page shows the thread as the box keeps it (the messages carry
// the box's ids): Regenerate can be pressed.
constexpr const char* kAnswered = R"(
  const u = document.querySelector('[data-role=user]');
  return !document.querySelector("button[aria-label='Stop']") &&
    !!document.querySelector("button[aria-label='Regenerate']") && !!u && u.dataset.messageId.startsWith('m-');)";

// The message field's text and whether it has the focus.
constexpr const char* kField = R"(
  const f = document.querySelector("textarea[aria-label='Message']");
  return [f.value, document.activeElement === f];)";

// A fast typist goes on while the answer streams (the box holds its rest until the keys are typed):
// "ok thanks" and Enter, one real key every 70 ms. The keys stay in the message field with the
// focus, Enter neither sends nor stops, the answer runs to its end, and Enter then sends what was
// typed.
TEST_F(ChatWindow, TypingOnWhileTheAnswerStreamsKeepsTheTextAndTheAnswer) {
  std::string answer;
  for (int i = 1; i <= 40; ++i) answer += "w" + std::string(i < 10 ? "0" : "") + std::to_string(i) + " ";
  FullBox box({.answer = answer, .chunk = 4, .pace = std::chrono::milliseconds(100)});
  sign_in(box);
  if (HasFatalFailure()) return;

  auto rest = box.hold_answers();
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("Count for me, please") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for("return document.body.innerText.includes('w01')", [](const json& v) { return v == true; }), true)
      << body_text();
  for (const std::string key : {"o", "k", " ", "t", "h", "a", "n", "k", "s", kEnter}) {
    ASSERT_TRUE(driver_->keys(session_, key)) << driver_->refusal();
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
  }
  constexpr const char* kFieldAndStop = R"(
    const f = document.querySelector("textarea[aria-label='Message']");
    return [f.value, document.activeElement === f, !!document.querySelector("button[aria-label='Stop']")];)";
  json typed = driver_->execute(session_, kFieldAndStop);
  EXPECT_EQ(typed, json::array({"ok thanks", true, true})) << "the keys typed while the answer streams";

  // The answer runs to its end, uncut, after one message.
  rest->open();
  ASSERT_TRUE(element("button[aria-label='Send']", std::chrono::seconds(30))) << driver_->refusal() << body_text();
  EXPECT_TRUE(body_text().find("w40") != std::string::npos) << body_text();
  EXPECT_EQ(box.streams_cut(), 0) << "the answer was cut off";
  EXPECT_EQ(messages_posted(box).size(), 1u);
  EXPECT_EQ(driver_->execute(session_, kFieldAndStop), json::array({"ok thanks", true, false}));

  // Enter now sends it.
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (messages_posted(box).size() < 2 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto sent = messages_posted(box);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[1], nullptr, false).value("content", ""), "ok thanks");
  EXPECT_EQ(driver_->execute(session_, "return document.querySelector(\"textarea[aria-label='Message']\").value"), "");
  auto stop = element("button[aria-label='Stop']", std::chrono::seconds(5));
  if (stop) driver_->click(session_, *stop);
}

// Regenerate pressed with Enter on the last answer, and the typist goes on at once: "ok thanks"
// and Enter, a key every 50 ms; the box answers the rewind after `GetParam()` of the keys, and
// holds the new answer's rest until all are typed. The message field takes the focus and the keys
// at once, Regenerate is not pressed again, and Enter sends nothing (the rewind or the new answer
// runs then): the box gets one rewind and one send of the earlier message, and the text stays in
// the field.
class RegenerateWhileTyping : public ChatWindow, public ::testing::WithParamInterface<int> {};

TEST_P(RegenerateWhileTyping, RewindsAndSendsOnceAndKeepsTheTypedText) {
  FullBox box({.answer = "First answer, told slowly. ", .chunk = 3, .pace = std::chrono::milliseconds(40)});
  sign_in(box);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("What next?") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for(kAnswered, [](const json& v) { return v == true; }), true) << body_text();
  ASSERT_EQ(messages_posted(box).size(), 1u);
  const std::string thread = thread_posted_to(box);
  ASSERT_FALSE(thread.empty());
  auto rewinding = rewind_held(box, thread);
  auto rest = box.hold_answers();

  driver_->execute(session_, "document.querySelector(\"button[aria-label='Regenerate']\").focus()");
  json before = page_record();
  int typed = 0;
  for (const std::string key : {kEnter, "o", "k", " ", "t", "h", "a", "n", "k", "s", kEnter}) {
    if (typed++ == GetParam()) rewinding->open();
    ASSERT_TRUE(driver_->keys(session_, key)) << driver_->refusal();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(rewinding->wait_reached(1));
  rewinding->open();
  rest->open();

  // The new answer runs to its end; presses of Regenerate made by the typed keys would have
  // reached the box by the time it has, and a moment later.
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (messages_posted(box).size() < 2 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(wait_for("return !document.querySelector(\"button[aria-label='Stop']\") &&"
                     "  !!document.querySelector(\"button[aria-label='Regenerate']\")",
                     [](const json& v) { return v == true; }),
            true)
      << body_text();
  // Every key handled: a press of Regenerate by one of them has been asked by then.
  ASSERT_TRUE(handled_since(before, 0, typed)) << body_text();
  EXPECT_EQ(asked_since(before, "chat_rewind"), 1u) << "the keys typed on pressed Regenerate";
  EXPECT_EQ(rewinds(box), 1);
  const auto sent = messages_posted(box);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[1], nullptr, false).value("content", ""), "What next?");
  EXPECT_EQ(driver_->execute(session_, kField), json::array({"ok thanks", true}));
}

INSTANTIATE_TEST_SUITE_P(BoxRewindsAfter, RegenerateWhileTyping, ::testing::Values(3, 11),
                         [](const ::testing::TestParamInfo<int>& p) { return std::to_string(p.param) + "Keys"; });

// Regenerate with the box holding the rewind until the person is done; the person goes to Files
// at 0.3 s and back to the chat at 0.7 s, clicks into the message field and types "hi there" and
// Enter, Enter at about 2.1 s. Nothing is sent into the thread while the rewind runs, and the
// text stays in the field; then the box gets the earlier message once, and Enter after the new
// answer sends "hi there", which the page keeps showing.
TEST_F(ChatWindow, LeftAndBackDuringARewindNothingIsSentIntoTheThread) {
  using std::chrono::milliseconds;
  FullBox box({.answer = "Here is an answer. ", .chunk = 4, .pace = milliseconds(40)});
  sign_in(box);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("What next?") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for(kAnswered, [](const json& v) { return v == true; }), true) << body_text();
  const std::string thread = thread_posted_to(box);
  ASSERT_FALSE(thread.empty());
  auto rewinding = rewind_held(box, thread);

  driver_->execute(session_, "document.querySelector(\"button[aria-label='Regenerate']\").focus()");
  const auto pressed = Clock::now();
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  std::this_thread::sleep_until(pressed + milliseconds(300));
  auto files = element("a[href='/files']", std::chrono::seconds(2));
  ASSERT_TRUE(files && driver_->click(session_, *files)) << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for("return location.pathname", [](const json& v) { return v == "/files"; }), "/files");
  std::this_thread::sleep_until(pressed + milliseconds(700));
  const json none = json::object();
  ASSERT_EQ(driver_->request("POST", "/session/" + session_ + "/back", &none).status, 200) << driver_->refusal();
  auto field = element("textarea[aria-label='Message']", std::chrono::seconds(5));
  ASSERT_TRUE(field && driver_->click(session_, *field)) << driver_->refusal() << body_text();
  std::this_thread::sleep_until(pressed + milliseconds(1650));
  for (const std::string key : {"h", "i", " ", "t", "h", "e", "r", "e", kEnter}) {
    ASSERT_TRUE(driver_->keys(session_, key)) << driver_->refusal();
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(messages_posted(box).size(), 1u) << "sent into the thread while the rewind runs";

  // The rewind answers, and the new answer runs to its end.
  ASSERT_TRUE(rewinding->wait_reached(1));
  rewinding->open();
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while ((rewinds(box) < 1 || messages_posted(box).size() < 2) && Clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_EQ(wait_for(kAnswered, [](const json& v) { return v == true; }), true) << body_text();
  EXPECT_EQ(rewinds(box), 1);
  auto sent = messages_posted(box);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(json::parse(sent[1], nullptr, false).value("content", ""), "What next?");
  EXPECT_EQ(driver_->execute(session_, kField), json::array({"hi there", true}));

  // Enter now sends it, and it stays in view with its answer.
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  ASSERT_EQ(wait_for("return [...document.querySelectorAll('[data-role=user]')].some((u) => "
                     "u.innerText.trim() === 'hi there') && !!document.querySelector(\"button[aria-label='Send']\")",
                     [](const json& v) { return v == true; }),
            true)
      << body_text();
  sent = messages_posted(box);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(json::parse(sent[2], nullptr, false).value("content", ""), "hi there");
}

// Two saved threads, each a question and its answer: "Trips?", made in another session, and
// "Plans?", sent here (the newer, open). The sidebar lists them newest first.
struct TwoThreads {
  std::string plans, trips;  // the box's paths of the threads
};

class TwoThreadWindow : public ChatWindow {
 protected:
  // Signs in to `box`, which has "Trips?" already, and sends "Plans?": it shows, answered.
  TwoThreads in_plans(FullBox& box) {
    TwoThreads t{.trips = "/v1/chat/threads/" + box.add_thread("Trips?", "Rome first, then Paris.")};
    sign_in(box);
    if (HasFailure()) return t;
    // The sidebar locked open, so that it lists the threads whatever the pointer does.
    driver_->execute(session_, "document.querySelector(\"button[aria-label='Lock sidebar open']\").click()");
    EXPECT_TRUE(element("button[aria-label='Unlock sidebar']", std::chrono::seconds(10)))
        << driver_->refusal() << body_text();
    EXPECT_TRUE(type_into("textarea[aria-label='Message']", std::string("Plans?") + kEnter))
        << driver_->refusal() << body_text();
    EXPECT_EQ(wait_for(kAnswered, [](const json& v) { return v == true; }), true) << body_text();
    t.plans = thread_posted_to(box);
    return t;
  }
  // Clicks the sidebar's row `n` (1: the newest thread), once it is there.
  bool open_row(int n) {
    const std::string row = "(//li/button[@title])[" + std::to_string(n) + "]";
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::optional<std::string> found;
    while (!(found = driver_->find(session_, "xpath", row)) && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return found && driver_->click(session_, *found);
  }
  // Whether the page shows the user message `text` (its first line: a mark may follow).
  bool shows_question(const std::string& text) {
    const std::string script =
        "return [...document.querySelectorAll('[data-role=user]')].some((u) => u.innerText.trim().split('\\n')[0] "
        "=== " +
        json(text).dump() + ")";
    return wait_for(script, [](const json& v) { return v == true; }) == true;
  }
};

// The id at the end of a thread's path.
std::string id_of(const std::string& thread) { return thread.substr(thread.rfind('/') + 1); }

// The paths the page has posted messages to, in order.
std::vector<std::string> posted_to(FullBox& box) {
  std::vector<std::string> paths;
  for (const auto& r : box.raw().requests())
    if (r.method == "POST" && r.path.ends_with("/messages")) paths.push_back(r.path);
  return paths;
}

// Regenerate pressed on the answer of "Plans?", still on screen while the messages of "Trips?"
// are on their way (held at the box): the box rewinds "Plans?" and gets its question again;
// "Trips?" keeps every message.
TEST_F(TwoThreadWindow, RegenerateWhileAnotherThreadLoadsActsOnTheThreadShown) {
  FullBox box({.answer = "A short answer. ", .chunk = 8, .pace = std::chrono::milliseconds(20)});
  const TwoThreads t = in_plans(box);
  if (HasFailure()) return;

  auto loading = box.raw().hold("GET", t.trips + "/messages");
  ASSERT_TRUE(open_row(2)) << driver_->refusal() << body_text();
  ASSERT_TRUE(loading->wait_reached(1));
  driver_->execute(session_, "document.querySelector(\"button[aria-label='Regenerate']\").focus()");
  ASSERT_TRUE(driver_->keys(session_, kEnter)) << driver_->refusal();
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while ((rewinds(box) < 1 || posted_to(box).size() < 2) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  loading->open();

  std::vector<std::string> rewound;
  for (const auto& r : box.raw().requests())
    if (r.method == "POST" && r.path.ends_with("/rewind")) rewound.push_back(r.path + " " + r.body);
  EXPECT_EQ(rewound, std::vector<std::string>{t.plans + "/rewind " + R"({"to_index":0})"});
  EXPECT_EQ(posted_to(box), (std::vector<std::string>{t.plans + "/messages", t.plans + "/messages"}));
  ASSERT_EQ(messages_posted(box).size(), 2u);
  EXPECT_EQ(json::parse(messages_posted(box)[1], nullptr, false).value("content", ""), "Plans?");
  EXPECT_EQ(box.messages_of(id_of(t.trips)), (std::vector<std::string>{"Trips?", "Rome first, then Paris."}));
  EXPECT_TRUE(shows_question("Trips?")) << body_text();
}

// A send the box refuses (HTTP 500) after the person has gone to the other thread: back in
// "Plans?", the error shows there and the message waits in view marked as not sent; the box
// has stored nothing of it.
TEST_F(TwoThreadWindow, ASendThatFailsWhileThePersonIsElsewhereWaitsInItsThread) {
  FullBox box({.answer = "A short answer. ", .chunk = 8, .pace = std::chrono::milliseconds(20)});
  const TwoThreads t = in_plans(box);
  if (HasFailure()) return;

  box.raw().on("POST", t.plans + "/messages",
               tavro::fakebox::FakeBox::json(500, R"({"error":{"code":"internal","message":"The box broke."}})"));
  auto refusing = box.raw().hold("POST", t.plans + "/messages");
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("Lost in transit?") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_TRUE(refusing->wait_reached(1));
  ASSERT_TRUE(open_row(2)) << driver_->refusal() << body_text();
  ASSERT_TRUE(shows_question("Trips?")) << body_text();
  refusing->open();

  ASSERT_TRUE(open_row(1)) << driver_->refusal() << body_text();
  ASSERT_TRUE(shows_question("Plans?")) << body_text();
  EXPECT_TRUE(shows_question("Lost in transit?")) << body_text();
  EXPECT_EQ(wait_for("return !!document.querySelector('[role=alert]') && document.body.innerText.includes('Not sent')",
                     [](const json& v) { return v == true; }),
            true)
      << body_text();
  EXPECT_EQ(posted_to(box), (std::vector<std::string>{t.plans + "/messages", t.plans + "/messages"}));
  EXPECT_EQ(box.messages_of(id_of(t.plans)), (std::vector<std::string>{"Plans?", "A short answer. "}));
}

// The texts of the messages the page shows, in order (each one's first line).
constexpr const char* kShownTexts = R"(
  return [...document.querySelectorAll('[data-message-id]')].map((m) => m.innerText.trim().split('\n')[0]);)";

// The box's texts of a thread's messages, as the page shows them (trimmed).
json box_texts(FullBox& box, const std::string& thread) {
  json texts = json::array();
  for (auto text : box.messages_of(id_of(thread))) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

// The box stores "Cut off?" and then the connection is cut before any event: the page shows the
// failure, and, once it has read the thread from the box, the question once, as sent, with no
// "Not sent" and no Send again; the same after going to the other thread and back. The box holds
// the question once.
TEST_F(TwoThreadWindow, ASendTheBoxStoredBeforeItsStreamWasCutShowsOnceAsSent) {
  FullBox box({.answer = "A short answer. ", .chunk = 8, .pace = std::chrono::milliseconds(20)});
  const TwoThreads t = in_plans(box);
  if (HasFailure()) return;

  box.cut_next_answer();
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("Cut off?") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for("return !!document.querySelector('[role=alert]')", [](const json& v) { return v == true; }), true)
      << body_text();
  const json stored = json::array({"Plans?", "A short answer.", "Cut off?"});
  ASSERT_EQ(box_texts(box, t.plans), stored);
  auto shows_as_box = [&] {
    const std::string script = std::string("const texts = (() => {") + kShownTexts +
                               "})(); return [texts, document.body.innerText.includes('Not sent'), "
                               "!!document.evaluate(\"//button[normalize-space()='Send again']\", document, null, 9, "
                               "null).singleNodeValue];";
    return wait_for(
        script,
        [&](const json& v) {
          return v == json::array({stored, false, false});
        },
        std::chrono::seconds(20));
  };
  EXPECT_EQ(shows_as_box(), json::array({stored, false, false})) << body_text();

  ASSERT_TRUE(open_row(2)) << driver_->refusal() << body_text();
  ASSERT_TRUE(shows_question("Trips?")) << body_text();
  ASSERT_TRUE(open_row(1)) << driver_->refusal() << body_text();
  ASSERT_TRUE(shows_question("Plans?")) << body_text();
  EXPECT_EQ(shows_as_box(), json::array({stored, false, false})) << body_text();
  EXPECT_EQ(box_texts(box, t.plans), stored);
  EXPECT_EQ(messages_posted(box).size(), 2u);
}

// The first message of a new chat whose thread the box refuses: the failure shows, and the focus
// stays in the message field, where the keys typed on land.
TEST_F(ChatWindow, AFailedFirstSendOfANewChatKeepsTheFocusInTheMessageField) {
  FullBox box({.answer = "A short answer. ", .chunk = 8, .pace = std::chrono::milliseconds(20)});
  sign_in(box);
  if (HasFatalFailure()) return;

  box.raw().on("POST", "/v1/chat/threads",
               tavro::fakebox::FakeBox::json(500, R"({"error":{"code":"internal","message":"The box broke."}})"));
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("Hello?") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for("return !!document.querySelector('[role=alert]')", [](const json& v) { return v == true; }), true)
      << body_text();
  EXPECT_EQ(driver_->execute(session_, "return document.activeElement?.getAttribute('aria-label') ?? null"),
            json("Message"))
      << "the focus left the message field: " << body_text();
  const json before =
      driver_->execute(session_, "return document.querySelector(\"textarea[aria-label='Message']\").value");
  ASSERT_TRUE(driver_->keys(session_, "typed on")) << driver_->refusal();
  EXPECT_EQ(wait_for("return document.querySelector(\"textarea[aria-label='Message']\").value",
                     [&](const json& v) { return v == json(before.get<std::string>() + "typed on"); }),
            json(before.get<std::string>() + "typed on"))
      << "keys typed after the failure went elsewhere";
}

// The window's close goes through again once an incognito chat with content has been left:
// the page's close guard undoes its registration with the shell.
TEST_F(ChatWindow, AfterLeavingAnIncognitoChatTheWindowCloses) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  FullBox box({.answer = "Nothing of this is kept.", .chunk = 6, .pace = std::chrono::milliseconds(20)});
  sign_in(box);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_button("Start an incognito chat")) << driver_->refusal() << body_text();
  ASSERT_TRUE(element("xpath:Leave")) << driver_->refusal() << body_text();
  ASSERT_TRUE(type_into("textarea[aria-label='Message']", std::string("Just between us") + kEnter))
      << driver_->refusal() << body_text();
  ASSERT_EQ(wait_for("return document.body.innerText.includes('Nothing of this is kept.') && "
                     "!!document.querySelector(\"button[aria-label='Send']\")",
                     [](const json& v) { return v == true; }),
            true)
      << body_text();

  json before = page_record();
  ASSERT_TRUE(click_button("Leave")) << driver_->refusal() << body_text();
  ASSERT_TRUE(click_button("Discard and leave")) << driver_->refusal() << body_text();
  ASSERT_TRUE(element("xpath:Start an incognito chat")) << driver_->refusal() << body_text();
  // The guard's registration is undone: the shell has answered its unlisten.
  ASSERT_TRUE(wait_until([&] { return asked_since(before, "plugin:event|unlisten close-requested", "answered") > 0; }))
      << "the close guard stayed registered: " << body_text();

  request_close();
  EXPECT_TRUE(gone(*driver_, session_)) << "the window stayed open: " << body_text();
  if (!::testing::Test::HasFailure()) session_.clear();
}

}  // namespace
