#pragma once
// The shell operations that the interface uses, as a table of "plugin:{family}|{operation}"
// names run like commands (arguments decoded with ArgReader, answers as Reply): the
// application version, opening links with the system handler, process exit and restart,
// the window operations of its title bar and close guard, the page's listeners for window
// events, and the updater. The bridge runs an operation
// only when the permissions grant it; a granted operation missing here is "not found".
//
// One family per add_*_ops(); a new family (the updater, say) adds its own:
//   table_.add("plugin:updater|check", ipc::Mode::Async, {}, [this](const ipc::ArgReader& a, ipc::AppContext&) {...});
#include <functional>
#include <string>

#include "ipc/command_table.h"

namespace tavro::shell {

class MainWindow;
class UpdaterPlugin;

class ShellPlugins {
 public:
  struct Process {
    std::function<void(int code)> exit;
    // Ends the loop and runs the program again; an error text when it cannot.
    std::function<std::string()> restart;
  };
  // `updater` may be null (no updater operations) and must outlive the table.
  ShellPlugins(std::string version, std::function<MainWindow*()> window, Process process, UpdaterPlugin* updater);
  ShellPlugins(const ShellPlugins&) = delete;
  ShellPlugins& operator=(const ShellPlugins&) = delete;

  const ipc::CommandTable& table() const { return table_; }

 private:
  void add_app_ops();
  void add_shell_ops();
  void add_process_ops();
  void add_window_ops();
  void add_event_ops();
  void add_updater_ops();

  std::string version_;
  std::function<MainWindow*()> window_;
  Process process_;
  UpdaterPlugin* updater_;
  ipc::CommandTable table_;
};

}  // namespace tavro::shell
