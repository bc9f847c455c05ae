#pragma once
// The two box files and their process-wide caches. Each cache has its own mutex, never two
// held at once, never held across network I/O; file writes are serialised by a separate
// store-writer lock (taken after any sign-out, so the session's lock always comes first).
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "box/box_record.h"
#include "core/result.h"

namespace tavro::box {

inline constexpr const char* kBoxFile = "box.json";
inline constexpr const char* kRecentsFile = "box-recents.json";

// The active box: from the cache, else read from box.json (a failure leaves the cache empty,
// so the next call reads the file again).
std::optional<BoxRecord> load_box_record();
// box-recents.json read anew; any failure (one bad element included) gives an empty list.
std::vector<BoxRecord> read_box_recents();
// The recents, loaded once (even when empty) and then served from memory.
std::vector<BoxRecord> box_recents_snapshot();

// Serialises every change of the box files (save, forget, clear). Take it after any
// sign-out has returned; cache mutexes may be taken while it is held, never the reverse.
std::mutex& store_writer_mutex();

// Whole-file replacement through a unique temporary file in the data directory, created
// exclusively (no symlink followed, mode 0600), synced and renamed over the target.
// Callers hold store_writer_mutex().
Result<void> write_box_record(const BoxRecord& r);
Result<void> write_box_recents(const std::vector<BoxRecord>& list);

// Cache updates used by the store operations and commands.
void set_cached_box(std::optional<BoxRecord> r);
void set_cached_recents(std::vector<BoxRecord> list);

// Tests only: forget both caches as if the process had just started.
void reset_box_caches_for_tests();

}  // namespace tavro::box
