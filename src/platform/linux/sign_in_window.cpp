/*
 * Shows a web sign-in window, one at a time, and closes it once its page heads for an address with
 * a return marker. open() posts the work to the UI thread and waits for the answer; the window and
 * its counter are used only on that thread. Two signal handlers watch the addresses and post the
 * close, and the "destroy" signal clears window_ however the window ends. Each window gets a new
 * generation number, so a handler or posted close left from an earlier one cannot close its
 * successor.
 */
#include "platform/linux/sign_in_window.h"

#include <webkit2/webkit2.h>

#include <array>
#include <future>
#include <memory>
#include <string_view>

#include "core/unique_handle.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/ui_thread.h"

namespace tavro::platform {
namespace {

constexpr std::array<std::string_view, 3> kMarkers{"app_return=1", "directory_error=1", "no_console=1"};

bool has_marker(const char* uri) {
  if (!uri) return false;
  std::string_view s(uri);
  for (auto m : kMarkers)
    if (s.find(m) != std::string_view::npos) return true;
  return false;
}

}  // namespace

// What the signal handlers of one window hold.
struct GtkSignInWindows::Watch {
  GtkSignInWindows* owner;
  // The owner's generation_ when the window was made; a different value there now means the window
  // was replaced.
  unsigned generation;
};

bool is_http_address(const std::string& url) {
  const UniqueHandle<GUri, g_uri_unref> uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  return scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host &&
         *host;
}

GtkSignInWindows::GtkSignInWindows(std::function<GtkWindow*()> find_main) : find_main_(std::move(find_main)) {}

GtkSignInWindows::~GtkSignInWindows() = default;

// Compares first, so the end of an older window leaves the pointer to a newer one alone.
void GtkSignInWindows::forget(GtkWidget* w) {
  if (GTK_WIDGET(window_) == w) window_ = nullptr;
}

void GtkSignInWindows::schedule_close() {
  // Never close inside a WebKit signal: post it to the loop.
  post_to_ui([this, generation = generation_] {
    // Tested when the task runs, not when it is posted: a close posted for generation 3 does
    // nothing once generation_ is 4. Two closes for the same window are fine, as the first one
    // clears window_.
    if (window_ && generation_ == generation) gtk_widget_destroy(GTK_WIDGET(window_));
  });
}

bool GtkSignInWindows::open_on_ui_thread(const std::string& url) {
  if (!is_http_address(url)) return false;
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));  // synchronous: the label is free again
  window_ = nullptr;
  // Raised before the handlers are connected, so that they carry the new number.
  ++generation_;

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(win, "microsoft-sign-in");
  gtk_window_set_role(GTK_WINDOW(win), "microsoft-sign-in");
  gtk_window_set_title(GTK_WINDOW(win), "Sign in with Microsoft");
  gtk_window_set_default_size(GTK_WINDOW(win), 480, 720);
  GdkGeometry hints{};
  hints.min_width = 420;
  hints.min_height = 640;
  gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (find_main_) {
    if (GtkWindow* main = find_main_()) {
      gtk_window_set_transient_for(GTK_WINDOW(win), main);
      gtk_window_set_destroy_with_parent(GTK_WINDOW(win), TRUE);
    }
  }

  // A content manager of its own: no "tavro" handler, no scripts.
  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // WebKit accepts a content manager only at construction, hence g_object_new. The view keeps its
  // own reference, and the container takes over the floating view.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
  gtk_container_add(GTK_CONTAINER(win), view);

  auto* watch = new Watch{this, generation_};
  g_signal_connect_data(
      view, "decide-policy",
      G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                     gpointer data) -> gboolean {
        // Returning FALSE leaves the decision to WebKit's default, so responses and unmarked
        // addresses load as usual; TRUE says it was settled here.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
          return FALSE;
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        if (!request || !has_marker(webkit_uri_request_get_uri(request))) return FALSE;
        webkit_policy_decision_ignore(decision);
        auto* w = static_cast<Watch*>(data);
        if (w->owner->generation_ == w->generation) w->owner->schedule_close();
        return TRUE;
      }),
      watch, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
  // A second Watch, because each connection deletes its own when it goes; a shared one would be
  // freed twice.
  auto* uri_watch = new Watch{this, generation_};
  g_signal_connect_data(
      view, "notify::uri", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer data) {
        auto* w = static_cast<Watch*>(data);
        if (has_marker(webkit_web_view_get_uri(v)) && w->owner->generation_ == w->generation)
          w->owner->schedule_close();
      }),
      uri_watch, [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags(0));
  g_signal_connect(win, "destroy",
                   G_CALLBACK(+[](GtkWidget* w, gpointer self) { static_cast<GtkSignInWindows*>(self)->forget(w); }),
                   this);

  window_ = GTK_WINDOW(win);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
  gtk_widget_show_all(win);
  gtk_window_present(GTK_WINDOW(win));
  return true;
}

bool GtkSignInWindows::open(const std::string& url) {
  if (!is_http_address(url)) return false;
  // Answers false when the task is dropped unrun (the loop went away), so the waiting
  // command always gets an answer.
  struct Answer {
    std::promise<bool> done;
    bool answered = false;
    ~Answer() {
      if (!answered) done.set_value(false);
    }
  };
  auto answer = std::make_shared<Answer>();
  std::future<bool> result = answer->done.get_future();
  post_to_ui([this, url, answer] {
    // Stays false if building the window throws, so the waiting caller still gets a value.
    bool ok = false;
    try {
      ok = open_on_ui_thread(url);
    } catch (...) {
    }
    // Set before the promise is filled, so the destructor does not fill it again, which would
    // throw.
    answer->answered = true;
    answer->done.set_value(ok);
  });
  // Blocks without a time limit until the UI loop has run the task, so calling open() on the UI
  // thread would wait for itself.
  return result.get();
}

}  // namespace tavro::platform
