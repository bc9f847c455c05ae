#pragma once
// What a downloaded file or export is called and what type it has, from the answer's headers,
// and where a save puts it.
//
//   content_type_rule("application/pdf; charset=x", "text/plain")    -> "application/pdf; charset=x"
//   file_name_rule("attachment; filename=\"report.pdf\"", "f")        -> "report.pdf"
//   file_name_rule("inline; filename*=UTF-8''r.pdf", "f")             -> "f"
//   save_name("../../.bashrc") -> ".bashrc";  save_name("..") -> "download"
//   numbered_name("archive.tar.gz", 1) -> "archive.tar (1).gz";  numbered_name(".env", 2) -> ".env (2)"
#include <optional>
#include <string>
#include <string_view>

namespace tavro::chat {

// The header's whole value when every byte is visible ASCII or a tab, else the fallback.
std::string content_type_rule(std::optional<std::string_view> header, std::string_view fallback);

// The text after the first "filename=" (up to a later "filename=" and then the first ";"),
// trimmed and without surrounding double quotes; may be empty. The fallback when the header
// is absent, has a byte outside visible ASCII and tab, or has no "filename=".
std::string file_name_rule(std::optional<std::string_view> header, std::string_view fallback);

// "attachment-" and the id's first eight bytes, cut back to a whole UTF-8 character.
std::string upload_fallback_name(std::string_view id);

// The last component of `filename` with both "/" and "\" as separators (a trailing one
// ignored); "download" when there is none ("", ".", "..", a root, a drive like "C:").
std::string save_name(std::string_view filename);

// "{stem} ({n}){suffix}", split at the last "." (a leading dot alone is not an extension).
std::string numbered_name(std::string_view name, int n);

}  // namespace tavro::chat
