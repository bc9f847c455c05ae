/*
 * Reads and writes the two box files as whole texts, converting them with the record parser and
 * serializer. Reading folds every failure into none or an empty list, so a caller cannot tell a
 * missing file from a damaged one. Writing hands its error back.
 */
#include "box/box_files.h"

#include "core/data_dir.h"

namespace tavro::box {

namespace {

// None when the file is missing, unreadable or larger than kMaxBoxFile.
std::optional<std::string> read_file(const char* name) {
  auto read = read_data_file(name, kMaxBoxFile);
  if (!read) return std::nullopt;
  return std::move(read).value();
}

}  // namespace

std::optional<BoxRecord> read_box_file() {
  auto text = read_file(kBoxFile);
  if (!text) return std::nullopt;
  auto parsed = parse_box_record(*text);
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

std::vector<BoxRecord> read_recents_file() {
  auto text = read_file(kRecentsFile);
  if (!text) return {};
  auto parsed = parse_box_recents(*text);
  if (!parsed) return {};
  return std::move(parsed).value();
}

Result<void> write_box_file(const BoxRecord& r) { return replace_data_file(kBoxFile, serialize_box_record(r)); }

Result<void> write_recents_file(const std::vector<BoxRecord>& list) {
  return replace_data_file(kRecentsFile, serialize_box_recents(list));
}

}  // namespace tavro::box
