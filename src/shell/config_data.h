#pragma once
// Values fixed when the program is configured (generated from config_data.cpp.in).
#include <span>
#include <string_view>

namespace tavro::shell::config_data {

extern const std::string_view kVersion;
extern const std::string_view kCapabilityJson;
extern const std::string_view kUpdaterEndpoints;  // ';'-separated
extern const std::string_view kUpdaterPubkey;
extern const std::span<const unsigned char> kWindowIconPng;  // 32 x 32 RGBA

}  // namespace tavro::shell::config_data
