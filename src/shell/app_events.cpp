#include "shell/app_events.h"

namespace tavro::shell {

void handle_menu_event(platform::WindowLookup& windows, std::string_view item_id) {
  if (item_id != kCheckForUpdatesId) return;
  if (platform::Window* w = windows.find_window("main")) w->emit("check-for-updates", "null");
}

void handle_global_shortcut(platform::WindowLookup& windows, platform::KeyState state) {
  if (state == platform::KeyState::Released) return;
  platform::Window* w = windows.find_window("main");
  if (!w) return;
  w->focus();
  w->unminimize();
  w->show();
  w->emit("new-chat", "null");
}

}  // namespace tavro::shell
