#pragma once
// The command table: every command name bound to its handler and its way of running.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ipc/app_context.h"
#include "ipc/args.h"
#include "ipc/reply.h"

namespace tavro::ipc {

enum class Mode {
  Sync,   // decoded and run on the UI thread by the dispatcher
  Async,  // decoded and run on the blocking pool; answered from there
};

using Handler = std::function<Reply(const ArgReader&, AppContext&)>;

struct CommandSpec {
  Mode mode;
  ArgDecls args;  // checked in order before the handler runs; the handler reads only these
  Handler handler;
};

class CommandTable {
 public:
  void add(std::string name, Mode mode, ArgDecls args, Handler handler);
  // Exact, case-sensitive whole-name match.
  const CommandSpec* find(std::string_view name) const;
  size_t size() const { return table_.size(); }
  // Every command with its spec, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (const auto& [name, spec] : table_) f(std::string_view(name), spec);
  }

 private:
  // Looked up by string_view without building a string on every call.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, CommandSpec, NameHash, std::equal_to<>> table_;
};

// The families; each lives in its own commands_*.cpp.
void register_shell_commands(CommandTable& table);
void register_box_commands(CommandTable& table);
void register_auth_commands(CommandTable& table);
void register_mdns_commands(CommandTable& table);
void register_chat_commands(CommandTable& table);
void register_account_commands(CommandTable& table);
void register_mcp_commands(CommandTable& table);
void register_skills_commands(CommandTable& table);

// Every command of the application.
CommandTable build_command_table();

}  // namespace tavro::ipc
