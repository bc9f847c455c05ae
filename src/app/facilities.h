#pragma once
// The operating system's facilities the commands reach through src/platform: the global
// hotkey, the file manager, the LAN browser, user presence, the sign-in windows, the
// clipboard and the known folders. Start-up creates them once the shell has started GTK (the
// known folders before the shell: the data directory lies in them) and puts them in the
// shell's context; they live as long as the process.
//
//   auto known_folders = app::init_known_folders();
//   shell::Shell shell(argc, argv);
//   app::Facilities facilities = app::create_facilities(shell, known_folders);
#include <memory>

#include "platform/clipboard.h"
#include "platform/file_manager.h"
#include "platform/hotkey.h"
#include "platform/known_folders.h"
#include "platform/mdns_browser.h"
#include "platform/sign_in_window.h"
#include "platform/user_presence.h"

namespace tavro::shell {
class Shell;
}

namespace tavro::app {

struct Facilities {
  std::unique_ptr<platform::Hotkey> hotkey;
  std::unique_ptr<platform::FileManager> file_manager;
  std::unique_ptr<platform::MdnsBrowser> mdns;
  std::unique_ptr<platform::UserPresence> presence;
  std::unique_ptr<platform::SignInWindows> sign_in_windows;
  std::unique_ptr<platform::Clipboard> clipboard;
  std::shared_ptr<platform::KnownFolders> known_folders;
};

// The system's facilities for `shell` (after its constructor: GTK is started), with the known
// folders made before it, registered in shell.context(). The hotkey's presses go to the
// shell's window "main", and the sign-in windows open over it. UI thread.
Facilities create_facilities(shell::Shell& shell, std::shared_ptr<platform::KnownFolders> known_folders);

}  // namespace tavro::app
