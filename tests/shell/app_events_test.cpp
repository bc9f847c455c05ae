/*
 * Drives the global shortcut and menu handlers against a fake window that logs each call as text,
 * so one comparison checks which calls were made, their order and their payloads. The handlers
 * reach the window through a lookup by label, which a test can make come up empty. The remaining
 * tests need no window: they read the built menu as a flat list of labels and feed key times to
 * the repeat filter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/hotkey.h"
#include "shell/app_events.h"
#include "shell/app_menu.h"

namespace {

using tavro::platform::KeyState;
using tavro::shell::handle_global_shortcut;
using tavro::shell::handle_menu_event;

// Records what the handlers ask of the window, in order.
class FakeWindow final : public tavro::platform::Window {
 public:
  std::vector<std::string> calls;
  // A test sets these to start from a window out of sight. While either is still true, emit adds
  // "(while hidden)" to its entry, so an event sent too early breaks the comparison.
  bool minimised = false, hidden = false;
  void focus() override { calls.push_back("focus"); }
  void unminimize() override {
    calls.push_back("unminimize");
    minimised = false;
  }
  void show() override {
    calls.push_back("show");
    hidden = false;
  }
  void emit(std::string_view event, std::string payload) override {
    // The window must be back on screen before the page hears the event.
    calls.push_back("emit " + std::string(event) + " " + payload + (minimised || hidden ? " (while hidden)" : ""));
  }
};

class FakeWindows final : public tavro::platform::WindowLookup {
 public:
  FakeWindow main;
  bool has_main = true;
  tavro::platform::Window* find_window(std::string_view label) override {
    return has_main && label == "main" ? &main : nullptr;
  }
};

TEST(GlobalShortcut, APressRestoresMainThenSendsOneNewChat) {
  FakeWindows w;
  w.main.minimised = w.main.hidden = true;
  handle_global_shortcut(w, KeyState::Pressed);
  EXPECT_EQ(w.main.calls, (std::vector<std::string>{"focus", "unminimize", "show", "emit new-chat null"}));
}

TEST(GlobalShortcut, ReleaseAndAMissingWindowDoNothing) {
  FakeWindows w;
  handle_global_shortcut(w, KeyState::Released);
  EXPECT_TRUE(w.main.calls.empty());
  // The lookup now returns null, but the window object remains, so its log can still be checked.
  w.has_main = false;
  handle_global_shortcut(w, KeyState::Pressed);
  EXPECT_TRUE(w.main.calls.empty());
}

TEST(MenuEvents, OnlyCheckForUpdatesSendsItsEventExactlyOnce) {
  FakeWindows w;
  // Near misses in letter case and a trailing space show that the id is matched exactly.
  for (const char* id : {"close", "quit", "about", "Check-for-updates", "check-for-updates ", ""})
    handle_menu_event(w, id);
  EXPECT_TRUE(w.main.calls.empty());
  handle_menu_event(w, "check-for-updates");
  EXPECT_EQ(w.main.calls, (std::vector<std::string>{"emit check-for-updates null"}));
  w.has_main = false;
  handle_menu_event(w, "check-for-updates");
  // The one entry is left from the call before; without a window nothing is added.
  EXPECT_EQ(w.main.calls.size(), 1u);
}

// The menu as the user reads it: "_" marks the access key and is not shown.
std::vector<std::string> shown(const std::vector<tavro::shell::Submenu>& menu) {
  std::vector<std::string> out;
  auto visible = [](std::string s) {
    std::erase(s, '_');
    return s;
  };
  for (const auto& sub : menu) {
    out.push_back(visible(sub.label) + ":");
    for (const auto& item : sub.items)
      out.push_back(item.action == tavro::shell::MenuAction::Separator ? "-" : visible(item.label));
  }
  return out;
}

// An empty name falls back to Tavro in the Quit and About labels, while a given name such as Other
// takes its place.
TEST(AppMenu, FileEditWindowHelpWithTheProductName) {
  auto menu = tavro::shell::build_app_menu("");
  EXPECT_EQ(shown(menu), (std::vector<std::string>{"File:", "Close", "Quit Tavro", "Edit:", "Undo", "Redo", "-", "Cut",
                                                   "Copy", "Paste", "Select All", "Window:", "Minimize", "Maximize",
                                                   "Close", "Help:", "About Tavro", "Check for Updates\u2026"}));
  const auto& updates = menu[3].items[1];
  // "Check for Updates" is 17 bytes and U+2026 takes 3 in UTF-8, which makes 20 and leaves no room
  // for an access key mark.
  EXPECT_EQ(updates.label.size(), 20u);  // ends in the single character U+2026
  EXPECT_EQ(updates.action, tavro::shell::MenuAction::Event);
  EXPECT_EQ(updates.id, "check-for-updates");
  EXPECT_EQ(menu[1].items[3].label, "Cu_t");
  EXPECT_EQ(menu[2].items[1].label, "Ma_ximize");
  EXPECT_EQ(shown(tavro::shell::build_app_menu("Other"))[2], "Quit Other");
}

// The last repeat comes at 2980, so the press at 4000 follows a gap of 1020 ms, while the longest
// refused gap is 500 ms.
TEST(GlobalShortcut, AHeldKeysRepeatsAreNotNewPresses) {
  tavro::platform::RepeatFilter f;
  EXPECT_TRUE(f.is_new_press(1000));
  // Auto-repeat: first repeat after the delay, then every 40 ms.
  EXPECT_FALSE(f.is_new_press(1500));
  for (int t = 1540; t < 3000; t += 40) EXPECT_FALSE(f.is_new_press(t)) << t;
  // Released and pressed again a second later: a new press.
  EXPECT_TRUE(f.is_new_press(4000));
}

}  // namespace
