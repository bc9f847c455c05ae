#pragma once
// Saving a downloaded file into a folder without ever following a link or replacing a file:
// the bytes go, as they arrive, into a hidden temporary file in that folder, which is then
// moved to the first free name of "name", "name (1)" ... "name (999)" with a move that
// refuses to replace anything. A failed read or write leaves nothing behind; two saves of one
// name at once get two files.
//
//   auto path = save_exclusive("/home/u/Downloads", "../../notes.txt", next_chunk);
//   // "/home/u/Downloads/notes.txt", or ".../notes (1).txt" when that exists
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro::chat {

// The next piece of the body, nullopt at its end, or the reader's error text.
using ChunkSource = std::function<Result<std::optional<std::string>, std::string>()>;

struct SaveFailure {
  enum class Kind { Read, Write };
  Kind kind = Kind::Write;
  std::string text;  // the reader's text, or the system's for a write
};

// The full path written. `filename` goes through save_name() first.
Result<std::string, SaveFailure> save_exclusive(const std::filesystem::path& dir, std::string_view filename,
                                                const ChunkSource& next);

}  // namespace tavro::chat
