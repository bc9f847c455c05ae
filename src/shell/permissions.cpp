/*
 * Turns the capability JSON into window labels and full operation names, then answers queries by
 * exact match against both. parse() stops with an error at the first malformed window or operation
 * entry, so no partly filled table gets out. With no windows or no operations listed, nothing is
 * granted.
 */
#include "shell/permissions.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace tavro::shell {

Result<Permissions> Permissions::parse(std::string_view capability_json) {
  using nlohmann::json;
  json doc = json::parse(capability_json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return err("capability: not a JSON object");
  Permissions p;
  auto windows = doc.find("windows");
  auto ops = doc.find("operations");
  if (windows == doc.end() || !windows->is_array() || ops == doc.end() || !ops->is_object())
    return err("capability: needs \"windows\" and \"operations\"");
  for (const auto& w : *windows) {
    if (!w.is_string()) return err("capability: window labels are texts");
    p.windows_.push_back(w.get<std::string>());
  }
  // Missing or not a boolean, "local" is no error and stays true; only an explicit false admits
  // other pages.
  if (auto local = doc.find("local"); local != doc.end() && local->is_boolean()) p.local_only_ = local->get<bool>();
  for (auto it = ops->begin(); it != ops->end(); ++it) {
    if (!it->is_array()) return err("capability: operations of " + it.key() + " are not a list");
    for (const auto& op : *it) {
      if (!op.is_string()) return err("capability: operation names are texts");
      // {"window": ["start_dragging"]} gives "plugin:window|start_dragging"; duplicates collapse
      // in the set.
      p.operations_.insert(fmt::format("plugin:{}|{}", it.key(), op.get<std::string>()));
    }
  }
  return p;
}

bool Permissions::allows(std::string_view operation, std::string_view window_label, bool local) const {
  if (local_only_ && !local) return false;
  if (std::find(windows_.begin(), windows_.end(), window_label) == windows_.end()) return false;
  return operations_.find(operation) != operations_.end();
}

}  // namespace tavro::shell
