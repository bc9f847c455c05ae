#include "shell/main_window.h"

#include <fmt/format.h>
#include <gdk/gdkx.h>

#include "core/unique_handle.h"
#include "platform/linux/gobject_ptr.h"
#include "shell/app_events.h"
#include "shell/app_menu.h"
#include "shell/web_view.h"

namespace tavro::shell {

namespace {

// The time of the event being handled, for focus requests that a window manager with
// focus-stealing prevention honours. A global hotkey arrives outside GTK's event handling,
// so the X server's current time stands in.
guint32 request_time(GtkWindow* w) {
  guint32 t = gtk_get_current_event_time();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  if (t == GDK_CURRENT_TIME && gdk && GDK_IS_X11_WINDOW(gdk)) t = gdk_x11_get_server_time(gdk);
  return t;
}

GdkWindowState window_state(GtkWindow* w) {
  GdkWindow* gdk = w ? gtk_widget_get_window(GTK_WIDGET(w)) : nullptr;
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

// A menu item with a mnemonic label and an action.
GtkWidget* add_item(GtkWidget* menu, const char* label, std::function<void()> action, GtkAccelGroup* accels = nullptr,
                    guint key = 0, GdkModifierType mods = GdkModifierType(0), bool bind_accel = false) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (key) {
    if (bind_accel) {
      gtk_widget_add_accelerator(item, "activate", accels, key, mods, GTK_ACCEL_VISIBLE);
    } else {
      // Shown only: the page handles the keys itself, so its own key handlers keep seeing them.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
    }
  }
  auto* boxed = new std::function<void()>(std::move(action));
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer f) {
        try {
          (*static_cast<std::function<void()>*>(f))();
        } catch (...) {
        }
      }),
      boxed, [](gpointer f, GClosure*) { delete static_cast<std::function<void()>*>(f); }, GConnectFlags(0));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// The Edit items: the page's editing command and the key shown for it.
struct EditingItem {
  MenuAction action;
  const char* command;
  guint key;
  GdkModifierType mods;
};

const EditingItem& editing_item(MenuAction action) {
  static const EditingItem items[] = {
      {MenuAction::Undo, WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK},
      {MenuAction::Redo, WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
      {MenuAction::Cut, WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK},
      {MenuAction::Copy, WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK},
      {MenuAction::Paste, WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK},
      {MenuAction::SelectAll, WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK},
  };
  for (const auto& e : items)
    if (e.action == action) return e;
  return items[0];
}

GtkWidget* add_submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_label(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

}  // namespace

MainWindow::MainWindow(const AppConfig& config, WebKitWebContext* context, BridgeDeps bridge, bool automation,
                       Handlers handlers)
    : bridge_(std::move(bridge)),
      handlers_(std::move(handlers)),
      product_name_(config.product_name.empty() ? "Tavro" : config.product_name),
      version_(config.version) {
  const WindowConfig& wc = config.main_window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, wc.title.c_str());
  gtk_window_set_role(window_, wc.label.c_str());
  gtk_widget_set_name(GTK_WIDGET(window_), wc.label.c_str());

  view_ = create_app_view(context, automation);
  bridge_.attach(view_, config.page_scripts);
  // A page's window.close() (and WebDriver's session end) closes the window.
  g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(&MainWindow::on_responsiveness_changed),
                   this);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu_bar = build_menu_bar();
  gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);

  // The inner size is the page's: the menu bar comes on top of it.
  int menu_height = 0;
  gtk_widget_show_all(menu_bar);
  gtk_widget_get_preferred_height(menu_bar, nullptr, &menu_height);
  gtk_window_set_default_size(window_, wc.width, wc.height + menu_height);

  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* w = static_cast<MainWindow*>(self);
                     // The view may outlive the window (a pending script call holds it) and
                     // still signal, after this object is gone.
                     if (w->view_) g_signal_handlers_disconnect_by_data(w->view_, w);
                     w->window_ = nullptr;
                     w->view_ = nullptr;
                     if (w->handlers_.destroyed) w->handlers_.destroyed();
                   }),
                   this);

  // The close button asks the page first while it listens; a new page has no listeners.
  g_signal_connect(window_, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                     auto* w = static_cast<MainWindow*>(self);
                     if (!w->listening("close-requested")) return FALSE;
                     w->emit("close-requested", "null");
                     return TRUE;
                   }),
                   this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                     if (ev == WEBKIT_LOAD_COMMITTED) static_cast<MainWindow*>(self)->listeners_.clear();
                   }),
                   this);
  g_signal_connect(window_, "configure-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* e, gpointer self) -> gboolean {
                     auto* w = static_cast<MainWindow*>(self);
                     if ((e->width != w->last_width_ || e->height != w->last_height_) && w->listening("resized")) {
                       w->emit("resized", fmt::format(R"({{"width":{},"height":{}}})", e->width, e->height));
                     }
                     w->last_width_ = e->width;
                     w->last_height_ = e->height;
                     return FALSE;
                   }),
                   this);

  webkit_web_view_load_uri(view_, app_url(wc.url).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

MainWindow::~MainWindow() {
  if (reload_source_) g_source_remove(reload_source_);
  if (unresponsive_source_) g_source_remove(unresponsive_source_);
}

// The page's process died (a crash, or WebKit ended it for its memory): the window would
// stay blank. The session lives on this side, so reloading puts the person back where they
// were, still signed in. A page that kills its process again at once is reloaded after a
// pause instead of in a tight loop.
void MainWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* w = static_cast<MainWindow*>(self);
  const gint64 now = g_get_monotonic_time();
  const bool again_soon = w->last_termination_ && now - w->last_termination_ < 10 * G_USEC_PER_SEC;
  w->last_termination_ = now;
  if (w->reload_source_) return;
  w->reload_source_ = g_timeout_add(
      again_soon ? 3000 : 0,
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<MainWindow*>(self);
        w->reload_source_ = 0;
        if (w->view_) webkit_web_view_reload(w->view_);
        return G_SOURCE_REMOVE;
      },
      w);
}

// The page's process stopped answering (WebKit notices when input it sends goes unanswered
// for a few seconds): a page stuck in a loop, or a process wedged by what the page did. If
// it stays so a while longer, it is ended; the handler above then loads the interface again.
void MainWindow::on_responsiveness_changed(GObject*, GParamSpec*, gpointer self) {
  constexpr guint kGraceSeconds = 5;
  auto* w = static_cast<MainWindow*>(self);
  if (!w->view_ || webkit_web_view_get_is_web_process_responsive(w->view_)) {
    if (w->unresponsive_source_) g_source_remove(w->unresponsive_source_);
    w->unresponsive_source_ = 0;
    return;
  }
  if (w->unresponsive_source_) return;
  w->unresponsive_source_ = g_timeout_add_seconds(
      kGraceSeconds,
      +[](gpointer self) -> gboolean {
        auto* w = static_cast<MainWindow*>(self);
        w->unresponsive_source_ = 0;
        if (w->view_ && !webkit_web_view_get_is_web_process_responsive(w->view_))
          webkit_web_view_terminate_web_process(w->view_);
        return G_SOURCE_REMOVE;
      },
      w);
}

GtkWidget* MainWindow::build_menu_bar() {
  platform::GObjectPtr<GtkAccelGroup> owned_accels(gtk_accel_group_new());
  gtk_window_add_accel_group(window_, owned_accels.get());
  GtkAccelGroup* accels = owned_accels.get();  // the window holds it from here on
  auto editing = [this](const char* command) {
    return [this, command] {
      if (view_) webkit_web_view_execute_editing_command(view_, command);
    };
  };
  const auto ctrl = GDK_CONTROL_MASK;

  GtkWidget* bar = gtk_menu_bar_new();
  for (const Submenu& sub : build_app_menu(product_name_)) {
    GtkWidget* menu = add_submenu(bar, sub.label.c_str());
    for (const MenuItem& item : sub.items) {
      const char* label = item.label.c_str();
      switch (item.action) {
        case MenuAction::Separator:
          gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
          break;
        case MenuAction::CloseWindow:
          add_item(
              menu, label, [this] { request_close(); }, accels, GDK_KEY_w, ctrl, true);
          break;
        case MenuAction::Quit:  // the loop ends with the window "main"
          add_item(
              menu, label, [this] { request_close(); }, accels, GDK_KEY_q, ctrl, true);
          break;
        case MenuAction::Undo:
        case MenuAction::Redo:
        case MenuAction::Cut:
        case MenuAction::Copy:
        case MenuAction::Paste:
        case MenuAction::SelectAll: {
          const EditingItem& e = editing_item(item.action);
          add_item(menu, label, editing(e.command), accels, e.key, e.mods);
          break;
        }
        case MenuAction::Minimize:
          add_item(menu, label, [this] {
            if (window_) gtk_window_iconify(window_);
          });
          break;
        case MenuAction::Maximize:
          add_item(menu, label, [this] { toggle_maximize(); });
          break;
        case MenuAction::About:
          add_item(menu, label, [this] { show_about(); });
          break;
        case MenuAction::Event:
          add_item(menu, label, [this, id = item.id] {
            if (handlers_.menu_event) handlers_.menu_event(id);
          });
          break;
      }
    }
  }
  return bar;
}

void MainWindow::show_about() {
  if (!window_) return;
  // The list is ours, its icons are not.
  const UniqueHandle<GList, g_list_free> icons(gtk_window_get_default_icon_list());
  GdkPixbuf* logo = icons ? GDK_PIXBUF(icons->data) : nullptr;
  gtk_show_about_dialog(window_, "program-name", product_name_.c_str(), "version", version_.c_str(), "logo", logo,
                        nullptr);
}

void MainWindow::focus() {
  if (window_) gtk_window_present_with_time(window_, request_time(window_));
}

void MainWindow::unminimize() {
  if (window_) gtk_window_deiconify(window_);
}

void MainWindow::show() {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present_with_time(window_, request_time(window_));
}

void MainWindow::emit(std::string_view event, std::string payload_json) { bridge_.emit(event, payload_json); }

bool MainWindow::is_maximized() const { return window_state(window_) & GDK_WINDOW_STATE_MAXIMIZED; }

bool MainWindow::is_fullscreen() const { return window_state(window_) & GDK_WINDOW_STATE_FULLSCREEN; }

void MainWindow::toggle_maximize() {
  if (!window_) return;
  if (is_maximized())
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

void MainWindow::start_dragging() {
  if (!window_) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window_, 1, x, y, request_time(window_));
}

void MainWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

int64_t MainWindow::listen(std::string event) {
  int64_t id = next_listener_++;
  listeners_.emplace(id, std::move(event));
  return id;
}

void MainWindow::unlisten(int64_t id) { listeners_.erase(id); }

bool MainWindow::listening(std::string_view event) const {
  for (const auto& [id, name] : listeners_)
    if (name == event) return true;
  return false;
}

void MainWindow::request_close() {
  if (!window_) return;
  if (listening("close-requested"))
    emit("close-requested", "null");
  else
    destroy();
}

}  // namespace tavro::shell
