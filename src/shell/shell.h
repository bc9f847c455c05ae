#pragma once
// The desktop shell: GTK, the web context and the window "main". Start-up (src/app/main.cpp)
// creates it, fills its context (state objects and the OS facilities) and command table,
// builds it from the compiled-in configuration and runs its loop.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "ipc/app_context.h"
#include "ipc/command_table.h"
#include "platform/window.h"
#include "shell/app_config.h"

namespace tavro::shell {

class InstanceGuard;
class MainWindow;
class ShellPlugins;
class UpdaterPlugin;

class Shell final : public platform::WindowLookup {
 public:
  // Claims the data directory (a start on a directory that another process runs brings
  // that one's window forward and exits here) and initialises GTK. Takes the shell's own
  // flag "--automation" out of argv.
  Shell(int& argc, char**& argv);
  ~Shell() override;

  // What command bodies look up; start-up registers its state objects and the OS
  // facilities here (they must outlive the shell's loop).
  ipc::AppContext& context() { return context_; }
  void set_commands(ipc::CommandTable commands) { commands_ = std::move(commands); }

  // Registers the global hotkey of the context, when it has one (a failure is ignored), then
  // creates the web context and the window "main" with its menu.
  Result<void> build(AppConfig config);

  // Runs the event loop until the window "main" is gone, then ends the process, or after a
  // restart request runs the program again from the path it started from.
  [[noreturn]] void run();

  platform::Window* find_window(std::string_view label) override;
  // The window "main" as GTK knows it (the owner of other windows), or null. UI thread.
  GtkWindow* main_gtk_window() const;

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  // Leaves the loop, letting the view go first, and then execs the executable saved at
  // start-up (which an update may have replaced). An error text when it cannot.
  std::string request_restart();

  std::unique_ptr<InstanceGuard> instance_;
  std::vector<std::string> argv_;
  // The program as started, read before anything could rename over it: an update installs
  // to this path, and a restart runs it (/proc/self/exe would name the old, replaced image).
  std::string executable_;
  bool restart_requested_ = false;
  bool automation_ = false;
  ipc::AppContext context_;
  ipc::CommandTable commands_;
  AppConfig config_;
  std::unique_ptr<UpdaterPlugin> updater_;
  std::unique_ptr<ShellPlugins> plugins_;
  std::unique_ptr<MainWindow> main_;
};

}  // namespace tavro::shell
