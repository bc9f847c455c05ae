#pragma once
// Which of the shell's built-in operations ("plugin:{family}|{operation}") a page may call:
// the capability in config/capabilities/main.json, compiled in. The application's own
// commands are outside this table.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavro::shell {

class Permissions {
 public:
  static Result<Permissions> parse(std::string_view capability_json);

  // Granted only to a listed window, and only to the application's own pages (`local`).
  bool allows(std::string_view operation, std::string_view window_label, bool local) const;
  size_t size() const { return operations_.size(); }
  const std::set<std::string, std::less<>>& operations() const { return operations_; }

 private:
  std::set<std::string, std::less<>> operations_;
  std::vector<std::string> windows_;
  bool local_only_ = true;
};

}  // namespace tavro::shell
