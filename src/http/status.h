#pragma once
#include <cstdint>
#include <string_view>

namespace tavro::http {

// Standard reason phrase of an HTTP status ("Not Found" for 404), or "<unknown status code>".
std::string_view reason_phrase(uint16_t status);

}  // namespace tavro::http
