#include "shell/shell.h"

#include <gtk/gtk.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "core/data_dir.h"
#include "core/os_error.h"
#include "core/unique_handle.h"
#include "platform/hotkey.h"
#include "platform/linux/gobject_ptr.h"
#include "shell/app_events.h"
#include "shell/main_loop_idle.h"
#include "shell/main_window.h"
#include "shell/shell_plugins.h"
#include "shell/single_instance.h"
#include "shell/updater_plugin.h"
#include "shell/web_view.h"

namespace tavro::shell {

namespace {

// "0.5.0" -> 0, 5, 0 for WebDriver's browserVersion.
void parse_version(const std::string& v, guint64& major, guint64& minor, guint64& micro) {
  major = minor = micro = 0;
  std::sscanf(v.c_str(), "%lu.%lu.%lu", &major, &minor, &micro);
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer self) {
  auto* w = static_cast<MainWindow*>(static_cast<Shell*>(self)->find_window("main"));
  return w ? w->view() : nullptr;
}

void set_default_window_icon(std::span<const unsigned char> png) {
  if (png.empty()) return;
  platform::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return;
  if (gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_default_icon(icon);
  } else {
    gdk_pixbuf_loader_close(loader.get(), nullptr);
  }
}

std::filesystem::path webview_data_dir() {
  auto dir = data_dir();
  if (!dir) return {};
  std::error_code ec;
  auto abs = std::filesystem::absolute(*dir / "webview", ec);
  return ec ? std::filesystem::path() : abs;
}

}  // namespace

Shell::Shell(int& argc, char**& argv) {
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) executable_.assign(self, static_cast<size_t>(n));
  // The shell's own flag; the rest is GTK's.
  int kept = 0;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && std::strcmp(argv[i], "--automation") == 0) {
      automation_ = true;
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  // Before anything else touches the directory (session.json above all).
  if (auto dir = data_dir()) {
    auto claim = claim_data_dir(*dir, [this] { bring_forward(*this); });
    if (claim.forwarded) {
      std::fflush(stderr);
      ::_exit(0);
    }
    instance_ = std::move(claim.guard);
  }
  gtk_init(&argc, &argv);
  // The pool gives memory back only while the main loop is idle: a release would stall it.
  context_.pool = std::make_shared<BlockingPool>(BlockingPoolSettings{.others_quiet = watch_main_loop_idle()});
  argv_.assign(argv, argv + argc);
  if (automation_) argv_.push_back("--automation");
}

Shell::~Shell() = default;

// A WebDriver session (only with --automation) drives the existing view of "main".
void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  UniqueHandle<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), shell->config_.product_name.c_str());
  guint64 major, minor, micro;
  parse_version(shell->config_.version, major, minor, micro);
  webkit_application_info_set_version(info.get(), major, minor, micro);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

Result<void> Shell::build(AppConfig config) {
  config_ = std::move(config);
  if (!config_.assets) return err("no embedded assets");
  update::UpdaterSettings updates;
  updates.endpoints = config_.updater.endpoints;
  updates.pubkey = config_.updater.pubkey;
  updates.ca_file = config_.updater.ca_file;
  updates.current_version = config_.version;
  updates.executable = executable_;
  updater_ = std::make_unique<UpdaterPlugin>(std::move(updates));
  ShellPlugins::Process process;
  process.exit = [](int code) {
    std::fflush(stderr);
    ::_exit(code);
  };
  process.restart = [this] { return request_restart(); };
  plugins_ = std::make_unique<ShellPlugins>(
      config_.version, [this] { return main_.get(); }, std::move(process), updater_.get());

  set_default_window_icon(config_.window_icon_png);

  // The menu's builder registers the hotkey first; a key taken elsewhere is no failure.
  if (context_.hotkey) (void)context_.hotkey->register_hotkey(platform::kDefaultHotkey);

  WebKitWebContext* context = create_app_context(*config_.assets, WebContextOptions{webview_data_dir(), automation_});
  if (automation_) g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);

  BridgeDeps deps{&commands_, &context_, &config_.permissions, &plugins_->table(), config_.main_window.label};
  MainWindow::Handlers handlers;
  handlers.menu_event = [this](std::string_view id) { handle_menu_event(*this, id); };
  // The loop ends with the window "main".
  handlers.destroyed = [] { gtk_main_quit(); };
  main_ = std::make_unique<MainWindow>(config_, context, deps, automation_, std::move(handlers));
  return {};
}

std::string Shell::request_restart() {
  if (executable_.empty()) return "Cannot restart: the program's path is unknown";
  if (::access(executable_.c_str(), X_OK) != 0)
    return fmt::format("Cannot restart: {}: {}", executable_, errno_text(errno));
  restart_requested_ = true;
  // After the answer has gone out: the window's end ends the loop.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto* shell = static_cast<Shell*>(self);
        if (shell->main_ && shell->main_->alive())
          shell->main_->destroy();
        else
          gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      this);
  return {};
}

void Shell::run() {
  gtk_main();
  // Nothing is saved at exit; detached readers may still run, so no static destructors.
  std::fflush(stdout);
  std::fflush(stderr);
  if (restart_requested_) {
    // The view is gone and its storage written; the new process must find the data directory
    // free. The same arguments, the program at its path.
    instance_.reset();
    std::vector<char*> args;
    args.push_back(executable_.data());
    for (size_t i = 1; i < argv_.size(); ++i) args.push_back(argv_[i].data());
    args.push_back(nullptr);
    ::execv(executable_.c_str(), args.data());
    std::fprintf(stderr, "restart failed: %s: %s\n", executable_.c_str(), errno_text(errno).c_str());
    ::_exit(1);
  }
  ::_exit(0);
}

GtkWindow* Shell::main_gtk_window() const { return main_ && main_->alive() ? main_->gtk_window() : nullptr; }

platform::Window* Shell::find_window(std::string_view label) {
  if (label == config_.main_window.label && main_ && main_->alive()) return main_.get();
  return nullptr;
}

}  // namespace tavro::shell
