#pragma once
// The embedded interface files: a table built when the program is built (tools/embed_assets),
// each entry a path below the front-end output folder and its Brotli stream. Entries with
// identical content point at the same stream.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tavro::shell {

struct AssetEntry {
  std::string_view path;   // "/index.html", "/assets/index-1a2b3c4d.js"
  std::uint32_t offset;    // of the Brotli stream in the table's blob
  std::uint32_t size;      // of the Brotli stream
  std::uint32_t raw_size;  // of the file
};

struct AssetTable {
  std::span<const AssetEntry> entries;  // sorted by path (byte order)
  const unsigned char* blob = nullptr;

  // Exact key lookup; nullptr when the path is not a key.
  const AssetEntry* find(std::string_view path) const;
  std::span<const unsigned char> stream(const AssetEntry& e) const { return {blob + e.offset, e.size}; }
};

// The application's own table, generated from TAVRO_UI_DIST.
const AssetTable& app_assets();

}  // namespace tavro::shell
