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
  Handler handler;
};

class CommandTable {
 public:
  void add(std::string name, Mode mode, Handler handler);
  // Exact, case-sensitive whole-name match.
  const CommandSpec* find(std::string_view name) const;
  size_t size() const { return table_.size(); }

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
