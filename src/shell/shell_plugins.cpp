#include "shell/shell_plugins.h"

#include <fmt/format.h>
#include <optional>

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

// A whole number argument (a resource or listener handle).
static std::optional<int64_t> handle_arg(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<int64_t>();
}

bool ShellPlugins::run(std::string_view op, const json& args, const ipc::Respond& respond,
                       const ipc::ChannelFactory& channels) {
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
    respond(failure.empty() ? ipc::Reply::null() : ipc::Reply::refusal(failure));
    return true;
  }
  if (op == "plugin:updater|check" && updater_) {
    updater_->check(respond);
    return true;
  }
  if (op == "plugin:updater|download_and_install" && updater_) {
    auto rid = handle_arg(args, "rid");
    auto channel = args.find("onEvent");
    if (!rid || channel == args.end() || !channel->is_object() || !(*channel)["__channel"].is_number_integer()) {
      respond(ipc::Reply::refusal("invalid args for command download_and_install: expected rid and onEvent"));
      return true;
    }
    updater_->download_and_install(*rid, channels((*channel)["__channel"].get<int64_t>()), respond);
    return true;
  }
  if (op == "plugin:resources|close" && updater_) {
    auto rid = handle_arg(args, "rid");
    if (!rid) respond(ipc::Reply::refusal("invalid args for command close: expected rid"));
    else updater_->close(*rid, respond);
    return true;
  }
  if (op == "plugin:event|listen" || op == "plugin:event|unlisten") {
    MainWindow* w = window_ ? window_() : nullptr;
    if (!w || !w->alive()) {
      respond(ipc::Reply::refusal("window not found"));
      return true;
    }
    std::string event = text_arg(args, "event");
    if (op == "plugin:event|listen") {
      if (event.empty()) respond(ipc::Reply::refusal("invalid args for command listen: expected event"));
      else respond(ipc::Reply::value(w->listen(event)));
    } else {
      auto id = handle_arg(args, "eventId");
      if (!id) respond(ipc::Reply::refusal("invalid args for command unlisten: expected eventId"));
      else {
        w->unlisten(*id);
        respond(ipc::Reply::null());
      }
    }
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

}  // namespace tavro::shell
