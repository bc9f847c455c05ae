#pragma once
// Start-up steps that run before the shell exists.
#include "shell/app_config.h"
#include "shell/asset_table.h"

namespace tavro::app {

// Process-wide TLS and HTTP library set-up, once, before any thread starts.
void init_process_tls();

// generated_context on its own thread with an 8 MiB stack, awaited. A failure ends the
// process with a message on stderr.
shell::AppConfig build_config(const shell::AssetTable& assets);

}  // namespace tavro::app
