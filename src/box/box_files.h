#pragma once
// The two box files: box.json (the active box) and box-recents.json (newest first). Plain
// file I/O; the caches and the locking live in BoxStore.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "box/box_record.h"
#include "core/result.h"

namespace tavro::box {

inline constexpr const char* kBoxFile = "box.json";
inline constexpr const char* kRecentsFile = "box-recents.json";

// The most either file is read up to. No real one comes near it: a record holds a host, a
// port, a scheme, a fingerprint and the names typed or announced for the box, and the recents
// list five records.
inline constexpr std::size_t kMaxBoxFile = std::size_t{16} << 20;

// box.json read anew (read_data_file); none when it is missing, unreadable, larger than
// kMaxBoxFile or not a valid record.
std::optional<BoxRecord> read_box_file();
// box-recents.json read anew; any failure (one bad element included) gives an empty list.
std::vector<BoxRecord> read_recents_file();

// Whole-file replacement (replace_data_file): a unique temporary file in the data directory,
// created exclusively (no symlink followed, mode 0600), synced and renamed over the target.
// Callers serialise writes (BoxStore's writer lock).
Result<void> write_box_file(const BoxRecord& r);
Result<void> write_recents_file(const std::vector<BoxRecord>& list);

}  // namespace tavro::box
