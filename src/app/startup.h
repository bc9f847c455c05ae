#pragma once
// Start-up steps that run before the shell exists.
#include <memory>

#include "platform/known_folders.h"
#include "shell/app_config.h"
#include "shell/asset_table.h"

namespace tavro::app {

// Process-wide TLS and HTTP library set-up, once, before any thread starts.
void init_process_tls();

// The system's known folders, from now on also the data directory's default place (the
// folder for application data, unless TAVRO_DATA_DIR names another). Once, before the shell
// claims the data directory.
std::shared_ptr<platform::KnownFolders> init_known_folders();

// generated_context on its own thread with an 8 MiB stack, awaited. A failure ends the
// process with a message on stderr.
shell::AppConfig build_config(const shell::AssetTable& assets);

}  // namespace tavro::app
