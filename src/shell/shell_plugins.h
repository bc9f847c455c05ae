#pragma once
// The shell operations that the interface uses, as a table of "plugin:{family}|{operation}"
// names run like commands (arguments decoded with ArgReader, answers as Reply): the
// application version, opening links with the system handler, process exit and restart,
// and the window operations of its title bar and close guard. The bridge runs an operation
// only when the permissions grant it; a granted operation missing here is "not found".
//
// One family per add_*_ops(); a new family (the updater, say) adds its own:
//   table_.add("plugin:updater|check", ipc::Mode::Async, [this](const ipc::ArgReader& a, ipc::AppContext&) {...});
#include <functional>
#include <string>
#include <vector>

#include "ipc/command_table.h"

namespace tavro::shell {

class MainWindow;

class ShellPlugins {
 public:
  struct Process {
    std::function<void(int code)> exit;
    std::function<std::string()> restart;  // answers an error text; does not return on success
  };
  ShellPlugins(std::string version, std::function<MainWindow*()> window, Process process);
  ShellPlugins(const ShellPlugins&) = delete;
  ShellPlugins& operator=(const ShellPlugins&) = delete;

  const ipc::CommandTable& table() const { return table_; }

 private:
  void add_app_ops();
  void add_shell_ops();
  void add_process_ops();
  void add_window_ops();

  std::string version_;
  std::function<MainWindow*()> window_;
  Process process_;
  ipc::CommandTable table_;
};

// The process facility of the real application: exit ends the process at once (nothing is
// saved at exit); restart starts the same program with the same arguments, then exits.
ShellPlugins::Process system_process(std::vector<std::string> argv);

}  // namespace tavro::shell
