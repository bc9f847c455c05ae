#pragma once
// The shell operations that the interface uses: the application version, opening links with
// the system handler, process exit and restart, and the window operations of its title bar
// and close guard. Other granted operations are not implemented here.
#include <functional>
#include <string>
#include <vector>

#include "shell/bridge.h"
#include "shell/updater_plugin.h"

namespace tavro::shell {

class MainWindow;

class ShellPlugins final : public PluginOps {
 public:
  struct Process {
    std::function<void(int code)> exit;
    // Ends the loop and starts the program again; answers an error text when it cannot.
    std::function<std::string()> restart;
  };
  ShellPlugins(std::string version, std::function<MainWindow*()> window, Process process, UpdaterPlugin* updater)
      : version_(std::move(version)), window_(std::move(window)), process_(std::move(process)), updater_(updater) {}

  bool run(std::string_view operation, const nlohmann::json& args, const ipc::Respond& respond,
           const ipc::ChannelFactory& channels) override;

 private:
  std::string version_;
  std::function<MainWindow*()> window_;
  Process process_;
  UpdaterPlugin* updater_;
};

}  // namespace tavro::shell
