#pragma once
// What command bodies may look up: the managed state objects registered at start-up and
// the OS facilities behind src/platform interfaces. Owned by start-up for the life of the
// process; tests build their own with fakes.
#include <memory>

#include "core/blocking_pool.h"

namespace tavro::auth {
class AuthState;
}
namespace tavro::box {
class BoxStore;
}
namespace tavro::chat {
class StreamRegistry;
}
namespace tavro::account {
class ProtectedStore;
}
namespace tavro::platform {
class Hotkey;
class FileManager;
class UserPresence;
class MdnsBrowser;
class SignInWindows;
class Clipboard;
class KnownFolders;
}  // namespace tavro::platform

namespace tavro::ipc {

struct AppContext {
  // Set by start-up before the command table is installed and never reset, so command
  // handlers use them without a check (a test context sets those its commands use).
  std::shared_ptr<auth::AuthState> auth;
  std::shared_ptr<box::BoxStore> box;
  std::shared_ptr<chat::StreamRegistry> streams;
  // Checked by its two commands, which answer "storage_error" without it.
  std::shared_ptr<account::ProtectedStore> protected_store;
  platform::Hotkey* hotkey = nullptr;
  platform::FileManager* file_manager = nullptr;
  platform::UserPresence* presence = nullptr;
  platform::MdnsBrowser* mdns = nullptr;
  platform::SignInWindows* sign_in_windows = nullptr;
  platform::Clipboard* clipboard = nullptr;
  platform::KnownFolders* known_folders = nullptr;
  // Where asynchronous commands run. Last, so that it goes first: a context waits for the
  // bodies still running on it while the state they use is still there.
  std::shared_ptr<BlockingPool> pool = std::make_shared<BlockingPool>();
};

}  // namespace tavro::ipc
