#pragma once
// The webview of the application's pages: its own web context (website data under the data
// directory's "webview" folder, so local storage persists across runs), the app scheme
// serving the embedded files, and a view that refuses navigation off the app origin and
// every new window.
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "shell/asset_table.h"

namespace tavro::shell {

inline constexpr const char* kAppScheme = "tavro";

struct WebContextOptions {
  std::filesystem::path data_dir;  // empty: WebKit's default places
  bool automation = false;         // allow a WebDriver session to control the view
};

// The context with the "tavro" scheme registered (secure, CORS-enabled) and answered from
// `assets`, which must outlive it.
WebKitWebContext* create_app_context(const AssetTable& assets, const WebContextOptions& options);

// A view of `context` with its own content manager and the navigation policy.
WebKitWebView* create_app_view(WebKitWebContext* context, bool automation);

// The address of an embedded page ("index.html" -> "tavro://localhost/index.html").
std::string app_url(std::string_view page);

}  // namespace tavro::shell
