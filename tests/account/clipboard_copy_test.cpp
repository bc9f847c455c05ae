// The timed clipboard copy over a fake clipboard with a virtual main-loop clock.
#include "account/clipboard_copy.h"

#include <gtest/gtest.h>

#include <map>

#include "fakebox/box_command_env.h"

namespace tavro::account {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace ::tavro::testing::matchers;
using Take = platform::Clipboard::Take;

class FakeClipboard final : public platform::Clipboard {
 public:
  Take place_secret_text(std::string_view text) override {
    ++attempts;
    if (held_attempts > 0) {
      --held_attempts;
      return Take::Held;
    }
    if (fail) return Take::Failed;
    content = std::string(text);
    return Take::Placed;
  }
  void read_text(std::function<void(std::optional<std::string>)> done) override { done(content); }
  void write_empty() override {
    content = std::string();
    ++emptied;
  }
  void after(milliseconds delay, std::function<void()> task) override {
    delays.push_back(delay);
    timers.emplace(now + delay, std::move(task));
  }

  // Runs the timers that fall due within the next `d`, in order.
  void advance(milliseconds d) {
    const milliseconds until = now + d;
    while (!timers.empty() && timers.begin()->first <= until) {
      auto node = timers.extract(timers.begin());
      now = node.key();
      node.mapped()();
    }
    now = until;
  }

  std::optional<std::string> content;  // nullopt: no text (an image, say)
  int held_attempts = 0;
  bool fail = false;
  int attempts = 0;
  int emptied = 0;
  std::vector<milliseconds> delays;
  milliseconds now{0};
  std::multimap<milliseconds, std::function<void()>> timers;
};

TEST(ClipboardCopy, EachCopyClearsOnlyWhatItPlacedAtItsOwnDeadline) {
  {  // A, then B 10 s later: the first clean-up leaves B, the second clears it.
    FakeClipboard cb;
    ASSERT_TRUE(copy_with_timed_clear(cb, "A"));
    cb.advance(seconds(10));
    ASSERT_TRUE(copy_with_timed_clear(cb, "B"));
    cb.advance(seconds(20));
    EXPECT_EQ(cb.content, "B");
    cb.advance(seconds(10));
    EXPECT_EQ(cb.content, "");
  }
  {  // A twice: cleared at the first deadline; the second is not extended and finds "".
    FakeClipboard cb;
    ASSERT_TRUE(copy_with_timed_clear(cb, "A"));
    cb.advance(seconds(10));
    ASSERT_TRUE(copy_with_timed_clear(cb, "A"));
    cb.advance(seconds(20));
    EXPECT_EQ(cb.content, "");
    EXPECT_EQ(cb.emptied, 1);
    cb.advance(seconds(10));
    EXPECT_EQ(cb.emptied, 1);
  }
  {  // Other text, or no text at all, copied meanwhile stays.
    FakeClipboard cb;
    ASSERT_TRUE(copy_with_timed_clear(cb, "A"));
    cb.content = "mine";
    ASSERT_TRUE(copy_with_timed_clear(cb, "B"));
    cb.content = std::nullopt;
    cb.advance(seconds(31));
    EXPECT_EQ(cb.content, std::nullopt);
    EXPECT_EQ(cb.emptied, 0);
  }
  {  // The same text copied from elsewhere is cleared: only the text is compared.
    FakeClipboard cb;
    ASSERT_TRUE(copy_with_timed_clear(cb, "A"));
    cb.content = std::string("A");
    cb.advance(seconds(30));
    EXPECT_EQ(cb.content, "");
  }
  {  // Nothing happens before the deadline.
    FakeClipboard cb;
    ASSERT_TRUE(copy_with_timed_clear(cb, "A"));
    cb.advance(milliseconds(29999));
    EXPECT_EQ(cb.content, "A");
    EXPECT_EQ(cb.delays, std::vector<milliseconds>{seconds(30)});
  }
}

TEST(ClipboardCopy, AValueWithANulIsPlacedAndClearedUpToIt) {
  FakeClipboard cb;
  ASSERT_TRUE(copy_with_timed_clear(cb, std::string_view("key\0tail", 8)));
  EXPECT_EQ(cb.content, "key");
  cb.advance(seconds(30));
  EXPECT_EQ(cb.content, "");
}

TEST(ClipboardCopy, HeldAndFailedClipboards) {
  const std::string held = std::string("Clipboard write failed: ") + std::string(kClipboardHeldText);
  {
    FakeClipboard cb;
    cb.held_attempts = 6;
    auto r = copy_with_timed_clear(cb, "A");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CommandError::upstream(held));
    EXPECT_EQ(cb.attempts, 6);
    EXPECT_TRUE(cb.timers.empty());
    EXPECT_EQ(cb.content, std::nullopt);
  }
  {  // Free at the sixth attempt.
    FakeClipboard cb;
    cb.held_attempts = 5;
    ASSERT_TRUE(copy_with_timed_clear(cb, ""));
    EXPECT_EQ(cb.content, "");
    EXPECT_EQ(cb.timers.size(), 1u);
  }
  {
    FakeClipboard cb;
    cb.fail = true;
    auto r = copy_with_timed_clear(cb, "A");
    EXPECT_THAT(
        r, FailsWith("upstream_error", std::string("Clipboard write failed: ") + std::string(kClipboardPlaceText)));
    EXPECT_EQ(cb.attempts, 1);
    EXPECT_TRUE(cb.timers.empty());
  }
}

class ClipboardCommand : public fakebox::BoxCommandTest {};

TEST_F(ClipboardCommand, CopiesInPlaceWithoutASession) {
  sign_in(false);
  FakeClipboard cb;
  ctx.clipboard = &cb;
  EXPECT_EQ(call("copy_api_key_30s", {{"value", "tv_SECRET"}}).json, "null");
  EXPECT_EQ(cb.content, "tv_SECRET");
  EXPECT_EQ(cb.delays, std::vector<milliseconds>{seconds(30)});
  auto refused = call("copy_api_key_30s", {{"value", 5}});
  EXPECT_EQ(refused.json.rfind("\"invalid args `value` for command `copy_api_key_30s`: ", 0), 0u) << refused.json;
  cb.held_attempts = 6;
  EXPECT_THAT(call("copy_api_key_30s", {{"value", "x"}}),
              FailsWith("upstream_error", std::string("Clipboard write failed: ") + std::string(kClipboardHeldText)));
  EXPECT_EQ(box.connections(), 0);
}

}  // namespace
}  // namespace tavro::account
