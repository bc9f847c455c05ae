/*
 * Turns menu choices and hotkey presses into events for the page of the window "main", and does
 * nothing when that window is missing.
 */
#include "shell/app_events.h"

namespace tavro::shell {

void handle_menu_event(platform::WindowLookup& windows, std::string_view item_id) {
  if (item_id != kCheckForUpdatesId) return;
  // The payload is JSON text, so the page receives null.
  if (platform::Window* w = windows.find_window("main")) w->emit("check-for-updates", "null");
}

platform::Window* bring_forward(platform::WindowLookup& windows) {
  platform::Window* w = windows.find_window("main");
  if (!w) return nullptr;
  w->focus();
  w->unminimize();
  w->show();
  return w;
}

void handle_global_shortcut(platform::WindowLookup& windows, platform::KeyState state) {
  if (state == platform::KeyState::Released) return;
  if (platform::Window* w = bring_forward(windows)) w->emit("new-chat", "null");
}

}  // namespace tavro::shell
