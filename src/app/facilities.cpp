/*
 * Creates the platform objects, lends them to the shell's context as raw pointers and returns
 * their owner, which must outlive any use of that context.
 */
#include "app/facilities.h"

#include "platform/linux/polkit_presence.h"
#include "platform/linux/sign_in_window.h"
#include "shell/app_events.h"
#include "shell/shell.h"

namespace tavro::app {

Facilities create_facilities(shell::Shell& shell, std::shared_ptr<platform::KnownFolders> known_folders) {
  Facilities f;
  f.hotkey = platform::make_system_hotkey(
      [&shell](std::string_view, platform::KeyState state) { shell::handle_global_shortcut(shell, state); });
  f.file_manager = platform::make_system_file_manager();
  f.mdns = platform::make_system_mdns_browser();
  f.presence = std::make_unique<platform::PolkitPresence>();
  // The window is looked up on demand, since main calls this before shell.build().
  f.sign_in_windows = std::make_unique<platform::GtkSignInWindows>([&shell] { return shell.main_gtk_window(); });
  f.clipboard = platform::make_system_clipboard();
  f.known_folders = std::move(known_folders);

  // These pointers stay valid when f is returned, because moving a smart pointer leaves its object
  // where it is.
  ipc::AppContext& context = shell.context();
  context.hotkey = f.hotkey.get();
  context.file_manager = f.file_manager.get();
  context.mdns = f.mdns.get();
  context.presence = f.presence.get();
  context.sign_in_windows = f.sign_in_windows.get();
  context.clipboard = f.clipboard.get();
  context.known_folders = f.known_folders.get();
  return f;
}

}  // namespace tavro::app
