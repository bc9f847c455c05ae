#pragma once
// The release feed: a JSON document
//   {"version": "0.6.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//    "platforms": {"linux-x86_64": {"signature": "<Base64 of the .minisig file>",
//                                   "url": "https://.../tavro-0.6.0"}}}
// of which this program reads its own platform's entry.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tavro::update {

// The platform key of this build.
inline constexpr std::string_view kPlatform = "linux-x86_64";

struct Release {
  std::string version;                  // as the feed wrote it
  std::optional<std::string> notes;     // "notes"
  std::optional<std::string> pub_date;  // "pub_date", as written
  std::string url;                      // the package, https only
  std::string signature;                // the .minisig file's text
  nlohmann::json raw;                   // the whole document as read
};

// The document's release for `platform`. Fails (with the reason) when the body is not such a
// document, the version is not a version, the platform is missing, or its package address
// is not https or its signature is not Base64 of a signature file.
Result<Release> parse_release_feed(std::string_view body, std::string_view platform = kPlatform);

}  // namespace tavro::update
