#pragma once
// Values fixed when the program is configured (generated from config_data.cpp.in).
#include <string_view>

namespace tavro::shell::config_data {

extern const std::string_view kVersion;
extern const std::string_view kCapabilityJson;
extern const std::string_view kUpdaterEndpoints;  // ';'-separated
extern const std::string_view kUpdaterPubkey;

}  // namespace tavro::shell::config_data
