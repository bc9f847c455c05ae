#pragma once
// What the native side accepts from the page, as JSON for the interface's browser tests: every
// command and shell operation with its declared arguments (key, kind, and for records their
// fields), and the shell operations the page is granted. The fake bridge of those tests
// refuses what this refuses, with the same texts.
#include <string>

#include "ipc/command_table.h"
#include "shell/permissions.h"

namespace tavro::shell {

// {"commands": {name: [{"key", "kind"[, "fields"]}, ...]}, "granted": [operation, ...]}, keys
// sorted, two-space indented, ending in a newline.
std::string ipc_contract_json(const ipc::CommandTable& commands, const ipc::CommandTable& plugins,
                              const Permissions& permissions);

// The same for the tables the application runs with.
std::string application_ipc_contract_json();

}  // namespace tavro::shell
