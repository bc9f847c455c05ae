#pragma once
// Bytes as a JSON array of numbers ([104,105] for "hi"), the form in which files cross the
// page bridge. Written and read by hand, straight from and into the byte buffer: a DOM of a
// 20 MiB file costs seconds and a gigabyte.
//
//   std::string text = bytes_json("hi");               // "[104,105]"
//   auto back = parse_bytes_json(" [104, 105] ");      // "hi"
//   parse_bytes_json("[256]")                          // error: "invalid value: integer `256`, expected u8"
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro {

// Appends the array to `out`.
void append_bytes_json(std::string& out, std::string_view bytes);
std::string bytes_json(std::string_view bytes);

// The bytes of one JSON array of integers 0..255 (whitespace allowed around every token,
// nothing else after the array). Fractions, exponents, signs and leading zeros are refused.
Result<std::string, std::string> parse_bytes_json(std::string_view text);

}  // namespace tavro
