#pragma once
// Serving the embedded files: which entry answers a request path, with which content type,
// and the file's bytes.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/asset_table.h"

namespace tavro::shell {

// The entry that answers `path` (the URI's path, possibly with a query): percent-decoded,
// query ignored, a trailing "/" ignored, the empty path meaning "index.html"; then tried as
// path, path + ".html", path + "/index.html", and finally "/index.html". nullptr only when
// the table has no entry page.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view path);

// The content type of an entry, by its extension.
std::string_view content_type_for(std::string_view path);

// The decompressed file.
Result<std::string> decompress_asset(const AssetTable& table, const AssetEntry& e);

}  // namespace tavro::shell
