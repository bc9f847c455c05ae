#pragma once
// A real WebKitGTK view in an (unshown) GTK window with the application's scheme, page
// scripts, navigation policy and bridge, for tests and benchmarks. Needs a display.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/app_context.h"
#include "ipc/command_table.h"
#include "shell/app_config.h"
#include "shell/bridge.h"

namespace tavro::testing {

// Runs the GLib main loop until `done` answers true or the time is up.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs `body` as the body of an async function in `view`'s page; answers its result as JSON
// (nullopt on a script error or time-out).
std::optional<nlohmann::json> run_js(WebKitWebView* view, const std::string& body,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

class WebViewHarness {
 public:
  struct Options {
    const shell::AssetTable* assets = nullptr;
    const ipc::CommandTable* commands = nullptr;
    const ipc::CommandTable* plugins = nullptr;  // the "plugin:..." operations
    bool with_policy = true;                     // the app view's navigation policy (a plain view otherwise)
  };
  explicit WebViewHarness(Options options);
  ~WebViewHarness();

  // Loads `url` and waits until the load has finished.
  bool load(const std::string& url);
  bool load_html(const std::string& html, const std::string& base_uri);

  // Runs `body` as the body of an async function in the page; answers its result as JSON
  // (nullopt on a script error or time-out).
  std::optional<nlohmann::json> js(const std::string& body,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    return run_js(view_, body, timeout);
  }

  WebKitWebView* view() const { return view_; }
  shell::Bridge& bridge() { return *bridge_; }
  ipc::AppContext& context() { return context_; }
  std::string uri() const;

 private:
  shell::AppConfig config_;
  ipc::AppContext context_;
  std::unique_ptr<shell::Bridge> bridge_;
  WebKitWebContext* web_context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// The page's bridge call as the interface makes it; resolves to the {ok, ...} answer that
// the page parses from the reply text.
std::string invoke_js(const std::string& cmd, const nlohmann::json& args);

}  // namespace tavro::testing
