#pragma once
// Strict reading of the box's sign-in answers and of session.json: one JSON document with
// nothing but blanks after it, no key twice in one object, integers that are really
// non-negative whole numbers.
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavro::auth {

// The parsed document, or none when it is not JSON, has trailing text or repeats a key.
std::optional<nlohmann::json> parse_strict(std::string_view text);

// Member access on an object that may lack the key.
const nlohmann::json* member(const nlohmann::json& obj, std::string_view key);

// A string member; none when absent or of another type.
std::optional<std::string> string_member(const nlohmann::json& obj, std::string_view key);

// A JSON integer 0..2^64-1; none for a negative, fractional, exponent-written or too
// large number (nlohmann keeps the last three as floating point) and for other types.
std::optional<std::uint64_t> as_u64(const nlohmann::json& v);

}  // namespace tavro::auth
