#include <sys/stat.h>

#include <fmt/format.h>

#include "ipc/command_table.h"
#include "platform/file_manager.h"
#include "platform/hotkey.h"

namespace tavro::ipc {

namespace {

// Shows a saved file selected in the file manager. Any failure to read the path's
// metadata is "not_found", and then nothing is started.
Reply reveal_path(const ArgReader& args, AppContext& ctx) {
  const std::string path = args.text("path");
  struct stat st {};
  // A NUL inside the text would make stat() look at a different, shorter path.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0)
    return Reply::error({"not_found", "File no longer exists"});
  if (!ctx.file_manager) return Reply::error({"reveal_failed", "Could not open file manager: no file manager"});
  auto shown = ctx.file_manager->show_item(path);
  if (!shown) return Reply::error({"reveal_failed", fmt::format("Could not open file manager: {}", shown.error())});
  return Reply::null();
}

// The hotkey is registered at start-up already, so the facility normally refuses this one;
// its text goes to the page as a plain string.
Reply register_global_hotkey(const ArgReader&, AppContext& ctx) {
  if (!ctx.hotkey) return Reply::refusal("Global hotkeys are not available");
  auto r = ctx.hotkey->register_hotkey(platform::kDefaultHotkey);
  return r ? Reply::null() : Reply::refusal(r.error());
}

}  // namespace

void register_shell_commands(CommandTable& table) {
  table.add("reveal_path", Mode::Sync, {{"path", ArgKind::Text}}, reveal_path);
  table.add("register_global_hotkey", Mode::Sync, {}, register_global_hotkey);
}

}  // namespace tavro::ipc
