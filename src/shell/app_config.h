#pragma once
// The configuration compiled into the application: identity, the window "main", the
// permissions of its pages, the updater settings, the embedded interface and the scripts
// the shell adds to every page. Built once at start-up and only read afterwards.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "shell/asset_table.h"
#include "shell/permissions.h"

namespace tavro::shell {

struct WindowConfig {
  std::string label = "main";
  std::string title = "Tavro";
  std::string url = "index.html";  // a page of the embedded assets
  int width = 1280;                // inner size, logical pixels
  int height = 720;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;                  // Base64 of the minisign public-key file
  std::optional<std::string> ca_file;  // trust anchors replacing the system store; test builds only
};

struct PageScript {
  std::string source;
  bool at_document_start = true;  // else once the document is parsed
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  Permissions permissions;
  UpdaterConfig updater;
  const AssetTable* assets = nullptr;
  std::vector<PageScript> page_scripts;
  std::span<const unsigned char> window_icon_png;  // the default icon of every window
};

// The record above with the given asset table. Fails only on a broken build (the compiled-in
// capability not parsing).
Result<AppConfig> generated_context(const AssetTable& assets);

}  // namespace tavro::shell
