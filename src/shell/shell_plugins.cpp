#include "shell/shell_plugins.h"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/opener.h"
#include "shell/link_policy.h"
#include "shell/main_window.h"

namespace tavro::shell {

namespace {

using nlohmann::json;

std::string text_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool ShellPlugins::run(std::string_view op, const json& args, const ipc::Respond& respond) {
  if (op == "plugin:app|version") {
    respond(ipc::Reply::value(version_));
    return true;
  }
  if (op == "plugin:shell|open") {
    // The page's link handler checks this too; the native side decides.
    std::string url = text_arg(args, "path");
    if (!is_openable_link(url)) {
      respond(ipc::Reply::refusal(fmt::format("Not allowed to open {}", url)));
      return true;
    }
    auto opened = platform::open_with_default_handler(url);
    respond(opened ? ipc::Reply::null() : ipc::Reply::refusal(opened.error()));
    return true;
  }
  if (op == "plugin:process|exit") {
    int code = 0;
    if (auto it = args.find("code"); it != args.end() && it->is_number_integer()) code = it->get<int>();
    if (process_.exit) process_.exit(code);
    respond(ipc::Reply::null());
    return true;
  }
  if (op == "plugin:process|restart") {
    std::string failure = process_.restart ? process_.restart() : "restart is not available";
    respond(ipc::Reply::refusal(failure));
    return true;
  }

  static constexpr std::string_view kWindowOps[] = {
      "plugin:window|is_fullscreen", "plugin:window|is_maximized", "plugin:window|start_dragging",
      "plugin:window|internal_toggle_maximize", "plugin:window|destroy", "plugin:window|set_focus",
      "plugin:window|show", "plugin:window|unminimize"};
  if (std::find(std::begin(kWindowOps), std::end(kWindowOps), op) == std::end(kWindowOps)) return false;
  MainWindow* w = window_ ? window_() : nullptr;
  std::string label = text_arg(args, "label");
  if (!w || !w->alive() || (!label.empty() && label != "main")) {
    respond(ipc::Reply::refusal("window not found"));
    return true;
  }
  if (op == "plugin:window|is_fullscreen") {
    respond(ipc::Reply::value(w->is_fullscreen()));
    return true;
  }
  if (op == "plugin:window|is_maximized") {
    respond(ipc::Reply::value(w->is_maximized()));
    return true;
  }
  // The rest answer before acting: destroying the window also ends the page.
  respond(ipc::Reply::null());
  if (op == "plugin:window|start_dragging") w->start_dragging();
  else if (op == "plugin:window|internal_toggle_maximize") w->toggle_maximize();
  else if (op == "plugin:window|destroy") w->destroy();
  else if (op == "plugin:window|set_focus") w->focus();
  else if (op == "plugin:window|show") w->show();
  else if (op == "plugin:window|unminimize") w->unminimize();
  return true;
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
      std::string text = error ? error->message : "cannot start the program";
      g_clear_error(&error);
      return text;
    }
    std::fflush(stderr);
    ::_exit(0);
  };
  return p;
}

}  // namespace tavro::shell
