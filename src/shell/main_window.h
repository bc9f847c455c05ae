#pragma once
// The window "main": the menu bar above the application's webview, with the bridge attached.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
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

  // The page's listeners for the events this window sends only when asked: "close-requested"
  // (the window's close then waits for the page, which ends it with destroy()) and "resized".
  // A new page starts without listeners. UI thread.
  int64_t listen(std::string event);
  void unlisten(int64_t id);
  bool listening(std::string_view event) const;

  // The window's close button, Ctrl+W and Quit: the page decides while it listens for
  // "close-requested", else the window closes.
  void request_close();

 private:
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_responsiveness_changed(GObject*, GParamSpec*, gpointer self);
  GtkWidget* build_menu_bar();
  void show_about();

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Bridge bridge_;
  Handlers handlers_;
  std::string product_name_, version_;
  std::map<int64_t, std::string> listeners_;  // id -> event name, of the current page
  int64_t next_listener_ = 1;
  int last_width_ = 0, last_height_ = 0;
  guint reload_source_ = 0;
  guint unresponsive_source_ = 0;  // ends a web process that stays unresponsive
  gint64 last_termination_ = 0;
};

}  // namespace tavro::shell
