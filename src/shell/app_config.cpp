/*
 * Assembles the start-up configuration from constants compiled into the program, with the window
 * settings left at their defaults. Only the capability text can make it fail, in which case no
 * configuration is returned.
 */
#include "shell/app_config.h"

#include "core/data_dir.h"
#include "shell/config_data.h"
#include "shell/page_scripts.h"

namespace tavro::shell {

namespace {

std::vector<std::string> split(std::string_view s, char sep) {
  std::vector<std::string> out;
  while (!s.empty()) {
    size_t at = s.find(sep);
    std::string_view part = s.substr(0, at);
    // Empty parts are dropped, so "a;;b;" gives "a" and "b".
    if (!part.empty()) out.emplace_back(part);
    // Needed to end the loop: npos + 1 wraps to 0, which would remove nothing.
    if (at == std::string_view::npos) break;
    s.remove_prefix(at + 1);
  }
  return out;
}

}  // namespace

Result<AppConfig> generated_context(const AssetTable& assets) {
  AppConfig c;
  c.product_name = "Tavro";
  c.version = std::string(config_data::kVersion);
  c.identifier = std::string(kAppIdentifier);
  TAVRO_TRY(c.permissions, Permissions::parse(config_data::kCapabilityJson));
  c.updater.endpoints = split(config_data::kUpdaterEndpoints, ';');
  c.updater.pubkey = std::string(config_data::kUpdaterPubkey);
  // Only the address is kept, so the table must outlive the configuration.
  c.assets = &assets;
  c.window_icon_png = config_data::kWindowIconPng;
  c.page_scripts = {{std::string(kIpcInitScript), true},
                    {std::string(kLinkHandlerScript), false},
                    {std::string(kDragRegionScript), true}};
  return c;
}

}  // namespace tavro::shell
