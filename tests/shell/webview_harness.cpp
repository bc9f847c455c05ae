/*
 * Hosts a web view in an offscreen window and turns WebKit's callbacks into calls that wait for
 * their result. The waits run the default main context through pump_until, so callbacks run on the
 * waiting thread and can set plain flags. The constructor connects context, view, bridge and
 * window; page loads and scripts come after that.
 */
#include "webview_harness.h"

#include <atomic>
#include <filesystem>

#include "shell/web_view.h"

namespace tavro::testing {

// The condition is tested before the clock, so one that already holds succeeds even with no time
// left. A condition that stays false makes this a plain timed run of the loop.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The iteration does not block, so the deadline keeps being checked; the 200 microsecond
    // sleep, taken only when nothing was dispatched, avoids a busy loop.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
  return true;
}

namespace {
// Gives each harness in the process its own data directory: the first uses webview-1, the next
// webview-2.
std::atomic<int> g_harness_count{0};
}

WebViewHarness::WebViewHarness(Options o) {
  config_ = std::move(shell::generated_context(*o.assets)).value();
  std::filesystem::path data =
      std::filesystem::path(std::getenv("TAVRO_DATA_DIR")) / ("webview-" + std::to_string(++g_harness_count));
  web_context_ = shell::create_app_context(*o.assets, {data, false});
  if (o.with_policy) {
    view_ = shell::create_app_view(web_context_, false);
  } else {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", ucm, nullptr));
    g_object_unref(ucm);
  }
  // A new widget's reference is floating. Sinking it makes the harness an owner beside the
  // container, so the view outlasts the window's destruction.
  g_object_ref_sink(view_);
  bridge_ = std::make_unique<shell::Bridge>(
      shell::BridgeDeps{o.commands, &context_, &config_.permissions, o.plugins, "main"});
  bridge_->attach(view_, config_.page_scripts);
  window_ = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);
}

// The short pump lets pending teardown work run while the web context is still held. The bridge
// goes after this body, and before the context and configuration it points to, because members are
// destroyed in reverse order.
WebViewHarness::~WebViewHarness() {
  gtk_widget_destroy(window_);
  g_object_unref(view_);
  pump_until([] { return false; }, std::chrono::milliseconds(50));
  g_object_unref(web_context_);
}

namespace {
struct LoadWait {
  bool finished = false;
};
void on_load(WebKitWebView*, WebKitLoadEvent ev, gpointer p) {
  if (ev == WEBKIT_LOAD_FINISHED) static_cast<LoadWait*>(p)->finished = true;
}
}  // namespace

// True means the load ended, which WebKit also signals after a failed one. The handler points at a
// local, so it is disconnected on a time-out too.
bool WebViewHarness::load(const std::string& url) {
  LoadWait w;
  gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), &w);
  webkit_web_view_load_uri(view_, url.c_str());
  bool ok = pump_until([&] { return w.finished; });
  g_signal_handler_disconnect(view_, id);
  return ok;
}

bool WebViewHarness::load_html(const std::string& html, const std::string& base_uri) {
  LoadWait w;
  gulong id = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load), &w);
  webkit_web_view_load_html(view_, html.c_str(), base_uri.c_str());
  bool ok = pump_until([&] { return w.finished; });
  g_signal_handler_disconnect(view_, id);
  return ok;
}

std::optional<nlohmann::json> run_js(WebKitWebView* view, const std::string& body, std::chrono::milliseconds timeout) {
  struct Result {
    bool done = false;
    std::optional<nlohmann::json> value;
  };
  auto* r = new Result;  // outlives a time-out: the callback may still come
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        auto* r = static_cast<Result*>(p);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &error);
        if (v) {
          char* json = jsc_value_to_json(v, 0);
          // A script that returns nothing has no JSON text and yields JSON null, which callers can
          // tell from the nullopt of a script error.
          r->value = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json();
          g_free(json);
          g_object_unref(v);
        }
        if (error) g_error_free(error);
        // Set on errors as well, so a failing script ends the wait at once instead of using up the
        // time-out.
        r->done = true;
      },
      r);
  if (!pump_until([&] { return r->done; }, timeout)) return std::nullopt;
  auto out = std::move(r->value);
  delete r;
  return out;
}

std::string WebViewHarness::uri() const {
  const char* u = webkit_web_view_get_uri(view_);
  return u ? u : "";
}

std::string invoke_js(const std::string& cmd, const nlohmann::json& args) {
  nlohmann::json msg = {{"cmd", cmd}, {"args", args}};
  // The dumped JSON is spliced in as an object literal: "echo" with {"v":1} posts
  // {"args":{"v":1},"cmd":"echo"}.
  return "return JSON.parse(await window.webkit.messageHandlers.tavro.postMessage(" + msg.dump() + "));";
}

}  // namespace tavro::testing
