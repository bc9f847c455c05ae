#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>

namespace tavro {

bool is_valid_utf8(std::string_view s);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// One URL path segment: A-Z a-z 0-9 - . _ ~ kept, every other byte as upper-case %XX,
// and exactly "." or ".." as "%2E" / "%2E%2E", so an id can never leave its segment.
std::string encode_path_segment(std::string_view s);

// application/x-www-form-urlencoded component (space as "+", unreserved kept).
std::string form_encode(std::string_view s);

}  // namespace tavro
