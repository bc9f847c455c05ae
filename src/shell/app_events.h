#pragma once
// What the menu and the global hotkey do, over the window interface (so tests drive them
// with a fake window).
#include <string_view>

#include "platform/hotkey.h"
#include "platform/window.h"

namespace tavro::shell {

inline constexpr std::string_view kCheckForUpdatesId = "check-for-updates";

// "check-for-updates" (exactly) emits "check-for-updates" to the window "main"; every other
// item does nothing here.
void handle_menu_event(platform::WindowLookup& windows, std::string_view item_id);

// Brings "main" forward: focus, leave minimised, show, in that order. Answers the window,
// or null when there is none. Also what a second start on the same data directory asks.
platform::Window* bring_forward(platform::WindowLookup& windows);

// A press brings "main" forward (focus, leave minimised, show, in that order) and then emits
// "new-chat"; a release does nothing.
void handle_global_shortcut(platform::WindowLookup& windows, platform::KeyState state);

}  // namespace tavro::shell
