#pragma once
// The shell operations that the interface uses: the application version, opening links with
// the system handler, process exit and restart, and the window operations of its title bar
// and close guard. Other granted operations are not implemented here.
#include <functional>
#include <string>
#include <vector>

#include "shell/bridge.h"

namespace tavro::shell {

class MainWindow;

class ShellPlugins final : public PluginOps {
 public:
  struct Process {
    std::function<void(int code)> exit;
    std::function<std::string()> restart;  // answers an error text; does not return on success
  };
  ShellPlugins(std::string version, std::function<MainWindow*()> window, Process process)
      : version_(std::move(version)), window_(std::move(window)), process_(std::move(process)) {}

  bool run(std::string_view operation, const nlohmann::json& args, const ipc::Respond& respond) override;

 private:
  std::string version_;
  std::function<MainWindow*()> window_;
  Process process_;
};

// The process facility of the real application: exit ends the process at once (nothing is
// saved at exit); restart starts the same program with the same arguments, then exits.
ShellPlugins::Process system_process(std::vector<std::string> argv);

}  // namespace tavro::shell
