#include "ipc/command_table.h"

namespace tavro::ipc {

void register_auth_commands(CommandTable& table) { (void)table; }

}  // namespace tavro::ipc
