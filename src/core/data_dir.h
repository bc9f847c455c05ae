#pragma once
// The per-user data directory that holds box.json, box-recents.json and session.json.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro {

inline constexpr std::string_view kAppIdentifier = "com.zentrilox.userapp";

// TAVRO_DATA_DIR when set and valid UTF-8 (taken exactly as given; an empty value means
// names relative to the current directory), else the XDG data directory joined with
// the application identifier. Consulted anew on every call; never cached.
Result<std::filesystem::path> data_dir();

// Resolves the data directory, creates it (mode 0700) with missing parents and answers
// the directory joined with `name`. Errors: "no application data directory",
// "create data dir: {}".
Result<std::filesystem::path> data_file_path(std::string_view name);

// Deletes a data file; a missing file counts as removed. Error: "remove: {}".
Result<void> remove_data_file(std::string_view name);

}  // namespace tavro
