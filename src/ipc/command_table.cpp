/*
 * Builds the map from command name to mode, declared arguments and handler by passing one table
 * through every family's registration, and answers lookups with a pointer into that map, null for
 * an unknown name.
 */
#include "ipc/command_table.h"

namespace tavro::ipc {

void CommandTable::add(std::string name, Mode mode, ArgDecls args, Handler handler) {
  // A name added twice keeps the later spec whole: mode, arguments and handler are replaced
  // together.
  table_.insert_or_assign(std::move(name), CommandSpec{mode, std::move(args), std::move(handler)});
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

CommandTable build_command_table() {
  CommandTable table;
  register_shell_commands(table);
  register_box_commands(table);
  register_auth_commands(table);
  register_mdns_commands(table);
  register_chat_commands(table);
  register_account_commands(table);
  register_mcp_commands(table);
  register_skills_commands(table);
  return table;
}

}  // namespace tavro::ipc
