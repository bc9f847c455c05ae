/*
 * Turns the command tables and the granted operations into one JSON text: add_table merges both
 * tables into a single object, and the application's variant supplies the built-in tables and the
 * parsed capability.
 */
#include "shell/ipc_contract.h"

#include <nlohmann/json.hpp>

#include "shell/config_data.h"
#include "shell/shell_plugins.h"
#include "shell/updater_plugin.h"

namespace tavro::shell {

namespace {

void add_table(nlohmann::json& out, const ipc::CommandTable& table) {
  table.for_each([&](std::string_view name, const ipc::CommandSpec& spec) {
    nlohmann::json args = nlohmann::json::array();
    for (const ipc::ArgDecl& d : spec.args) {
      // Pairs that each start with a string become an object here, not an array of arrays.
      nlohmann::json a = {{"key", d.key}, {"kind", ipc::kind_name(d.kind)}};
      if (!d.fields.empty()) {
        a["fields"] = nlohmann::json::array();
        for (std::string_view f : d.fields) a["fields"].push_back(f);
      }
      args.push_back(std::move(a));
    }
    out[std::string(name)] = std::move(args);
  });
}

}  // namespace

std::string ipc_contract_json(const ipc::CommandTable& commands, const ipc::CommandTable& plugins,
                              const Permissions& permissions) {
  // Started as an object so that empty tables give {} rather than null.
  nlohmann::json commands_json = nlohmann::json::object();
  add_table(commands_json, commands);
  // Written second: on a shared name the plugin's entry replaces the command's.
  add_table(commands_json, plugins);
  nlohmann::json granted = nlohmann::json::array();
  // Not checked against the tables, so a granted name without an entry still appears.
  for (const std::string& op : permissions.operations()) granted.push_back(op);
  return nlohmann::json{{"commands", std::move(commands_json)}, {"granted", std::move(granted)}}.dump(2) + "\n";
}

std::string application_ipc_contract_json() {
  auto permissions = Permissions::parse(config_data::kCapabilityJson);
  // A parse failure throws instead of yielding an empty grant list.
  if (!permissions) throw std::runtime_error("the compiled-in capability does not parse: " + permissions.error());
  // Only the tables are read: no window, process or updater is touched.
  UpdaterPlugin updater(update::UpdaterSettings{});
  ShellPlugins plugins(std::string(config_data::kVersion), {}, {}, &updater);
  return ipc_contract_json(ipc::build_command_table(), plugins.table(), permissions.value());
}

}  // namespace tavro::shell
