/*
 * Dumps both kinds of JSON tree compactly; ill-formed UTF-8 is replaced, where dump's default
 * handler would throw.
 */
#include "core/json_write.h"

namespace tavro {

std::string json_text(const nlohmann::json& v) {
  return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_text(const nlohmann::ordered_json& v) {
  return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tavro
