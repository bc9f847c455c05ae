#pragma once
// The window "main": the menu bar above the application's webview, with the bridge attached.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "platform/window.h"
#include "shell/app_config.h"
#include "shell/bridge.h"

namespace tavro::shell {

class MainWindow final : public platform::Window {
 public:
  struct Handlers {
    std::function<void(std::string_view item_id)> menu_event;  // for items without an action of their own
    std::function<void()> destroyed;
  };

  // Creates and shows the window and loads the configured page.
  MainWindow(const AppConfig& config, WebKitWebContext* context, BridgeDeps bridge, bool automation, Handlers handlers);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  bool alive() const { return window_ != nullptr; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  Bridge& bridge() { return bridge_; }

  // platform::Window
  void focus() override;
  void unminimize() override;
  void show() override;
  void emit(std::string_view event, std::string payload_json) override;

  // The shell operations a page of this window may run.
  bool is_maximized() const;
  bool is_fullscreen() const;
  void toggle_maximize();
  void start_dragging();
  void destroy();

 private:
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  GtkWidget* build_menu_bar();
  void show_about();

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Bridge bridge_;
  Handlers handlers_;
  std::string product_name_, version_;
  guint reload_source_ = 0;
  gint64 last_termination_ = 0;
};

}  // namespace tavro::shell
