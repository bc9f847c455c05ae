#pragma once
// Small text helpers shared by every layer.
#include <string>
#include <string_view>

namespace tavro {

bool is_valid_utf8(std::string_view s);

// True for the characters of Unicode's White_Space property (U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// `s` without leading and trailing White_Space characters (not only ASCII blanks, so a
// pasted U+00A0 or U+3000 goes too). Bytes that are not UTF-8 are kept.
std::string_view trim_white_space(std::string_view s);

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// One URL path segment: A-Z a-z 0-9 - . _ ~ kept, every other byte as upper-case %XX,
// and exactly "." or ".." as "%2E" / "%2E%2E", so an id can never leave its segment.
std::string encode_path_segment(std::string_view s);

}  // namespace tavro
