#pragma once
// The per-user data directory that holds box.json, box-recents.json and session.json.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro {

inline constexpr std::string_view kAppIdentifier = "com.zentrilox.userapp";

// Where the system keeps each user's application data, asked on every call that TAVRO_DATA_DIR
// does not answer; nullopt when the system names no such folder. The start-up installs the
// platform's (platform::KnownFolders::app_data) before anything resolves the data directory;
// until then there is none. Any thread.
using AppDataLookup = std::function<std::optional<std::filesystem::path>()>;
void set_app_data_lookup(AppDataLookup lookup);

// TAVRO_DATA_DIR when set and valid UTF-8 (taken exactly as given; an empty value means
// names relative to the current directory), else the system's folder for application data
// joined with the application identifier. Consulted anew on every call; never cached.
// Errors: "no application data directory" (the system names no folder), kNoLookup.
inline constexpr std::string_view kNoLookup =
    "no application data directory: the lookup of the system's folder was not installed";
Result<std::filesystem::path> data_dir();

// Resolves the data directory, creates it (mode 0700) with missing parents and answers
// the directory joined with `name`. Errors: data_dir()'s, "create data dir: {}".
Result<std::filesystem::path> data_file_path(std::string_view name);

// Deletes a data file; a missing file counts as removed. Error: "remove: {}".
Result<void> remove_data_file(std::string_view name);

// Replaces the data file `name` whole: the bytes go to a new, exclusively created temporary
// file beside it (mode 0600, no link followed), which is synced and renamed over the target,
// so a reader sees the old file or the new one, never a part. Errors: the data directory's
// texts, "write: {}", "rename: {}".
Result<void> replace_data_file(std::string_view name, std::string_view bytes);

// The bytes of the data file `name`; nullopt when it does not exist. A file larger than
// `cap` bytes is an error ("too large"), as is any read failure ("read: {}").
Result<std::optional<std::string>> read_data_file(std::string_view name, std::size_t cap);

}  // namespace tavro
