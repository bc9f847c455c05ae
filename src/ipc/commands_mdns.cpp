#include "ipc/command_table.h"

namespace tavro::ipc {

void register_mdns_commands(CommandTable& table) { (void)table; }

}  // namespace tavro::ipc
