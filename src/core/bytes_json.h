#pragma once
// Bytes as a JSON array of numbers ([104,105] for "hi"), the form in which files cross the
// page bridge. Written and read by hand, straight from and into the byte buffer: a DOM of a
// 20 MiB file costs seconds and a gigabyte.
//
//   std::string text = bytes_json("hi");               // "[104,105]"
//   auto back = parse_bytes_json(" [104, 105] ");      // "hi"
//   parse_bytes_json("[256]")                          // error: "invalid value: integer `256`, expected u8"
#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tavro {

// The length of bytes_json(bytes), without writing it.
std::size_t bytes_json_size(std::string_view bytes);
// Appends the array to `out` (growing it once, to the exact size, when it has no room).
void append_bytes_json(std::string& out, std::string_view bytes);
std::string bytes_json(std::string_view bytes);

// The bytes of one JSON array of integers 0..255 (whitespace allowed around every token,
// nothing else after the array). Fractions, exponents, signs and leading zeros are refused.
Result<std::string, std::string> parse_bytes_json(std::string_view text);

// The same for an array at the start of `text` with anything after it: the bytes and the
// length of the array's text (from "[" to "]").
struct BytesPrefix {
  std::string bytes;
  std::size_t length = 0;
};
Result<BytesPrefix, std::string> parse_bytes_json_prefix(std::string_view text);

// Makes room for `n` bytes in all. A large buffer (a file and its number list) is asked to be
// backed by huge pages: filling tens of megabytes of fresh memory 4 KiB page by page costs
// more here than writing them (each first touch is a page fault).
void reserve_large(std::string& out, std::size_t n);

}  // namespace tavro
