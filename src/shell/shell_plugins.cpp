#include "shell/shell_plugins.h"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "platform/linux/gobject_ptr.h"
#include "platform/opener.h"
#include "platform/ui_thread.h"
#include "shell/link_policy.h"
#include "shell/main_window.h"

namespace tavro::shell {

using ipc::AppContext;
using ipc::ArgReader;
using ipc::Mode;
using ipc::Reply;

ShellPlugins::ShellPlugins(std::string version, std::function<MainWindow*()> window, Process process)
    : version_(std::move(version)), window_(std::move(window)), process_(std::move(process)) {
  add_app_ops();
  add_shell_ops();
  add_process_ops();
  add_window_ops();
}

void ShellPlugins::add_app_ops() {
  table_.add("plugin:app|version", Mode::Sync, [this](const ArgReader&, AppContext&) { return Reply::value(version_); });
}

void ShellPlugins::add_shell_ops() {
  table_.add("plugin:shell|open", Mode::Sync, [](const ArgReader& a, AppContext&) {
    // The page's link handler checks this too; the native side decides.
    std::string url = a.text("path");
    if (!is_openable_link(url)) return Reply::refusal(fmt::format("Not allowed to open {}", url));
    auto opened = platform::open_with_default_handler(url);
    return opened ? Reply::null() : Reply::refusal(opened.error());
  });
}

void ShellPlugins::add_process_ops() {
  table_.add("plugin:process|exit", Mode::Sync, [this](const ArgReader& a, AppContext&) {
    std::int64_t code = a.opt_i64("code").value_or(0);
    if (code < INT_MIN || code > INT_MAX) a.refuse("code", "invalid value: integer out of range for i32");
    if (process_.exit) process_.exit(static_cast<int>(code));
    return Reply::null();
  });
  table_.add("plugin:process|restart", Mode::Sync, [this](const ArgReader&, AppContext&) {
    return Reply::refusal(process_.restart ? process_.restart() : "restart is not available");
  });
}

void ShellPlugins::add_window_ops() {
  // Each acts on the window "main" (the page may name it as `label`).
  using Op = std::function<Reply(MainWindow&)>;
  auto add = [this](const char* name, Op op) {
    table_.add(name, Mode::Sync, [this, op = std::move(op)](const ArgReader& a, AppContext&) {
      auto label = a.opt_text("label");
      MainWindow* w = window_ ? window_() : nullptr;
      if (!w || !w->alive() || (label && !label->empty() && *label != "main")) return Reply::refusal("window not found");
      return op(*w);
    });
  };
  add("plugin:window|is_fullscreen", [](MainWindow& w) { return Reply::value(w.is_fullscreen()); });
  add("plugin:window|is_maximized", [](MainWindow& w) { return Reply::value(w.is_maximized()); });
  add("plugin:window|start_dragging", [](MainWindow& w) { return w.start_dragging(), Reply::null(); });
  add("plugin:window|internal_toggle_maximize", [](MainWindow& w) { return w.toggle_maximize(), Reply::null(); });
  add("plugin:window|set_focus", [](MainWindow& w) { return w.focus(), Reply::null(); });
  add("plugin:window|show", [](MainWindow& w) { return w.show(), Reply::null(); });
  add("plugin:window|unminimize", [](MainWindow& w) { return w.unminimize(), Reply::null(); });
  // Destroying the window ends the page: the answer goes first, the window on the next turn.
  add("plugin:window|destroy", [this](MainWindow&) {
    platform::post_to_ui([window = window_] {
      if (MainWindow* w = window()) w->destroy();
    });
    return Reply::null();
  });
}

ShellPlugins::Process system_process(std::vector<std::string> argv) {
  ShellPlugins::Process p;
  p.exit = [](int code) {
    std::fflush(stderr);
    ::_exit(code);
  };
  p.restart = [argv = std::move(argv)]() -> std::string {
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "cannot find the program to restart";
    self[n] = '\0';
    std::vector<char*> args;
    args.push_back(self);
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      platform::GErrorPtr owned(error);
      return owned ? owned->message : "cannot start the program";
    }
    std::fflush(stderr);
    ::_exit(0);
  };
  return p;
}

}  // namespace tavro::shell
