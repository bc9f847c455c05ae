/*
 * Builds the error record for a failed box answer and writes it as JSON.
 */
#include "core/command_error.h"

#include <fmt/format.h>

namespace tavro {

// The status is not checked to be a failure: 204 with an empty body would give upstream_error,
// "HTTP 204".
CommandError CommandError::from_status(std::uint16_t status, std::string body) {
  const char* code = "upstream_error";
  switch (status) {
    case 400:
      code = "bad_request";
      break;
    case 401:
      code = "unauthorized";
      break;
    case 403:
      code = "forbidden";
      break;
    case 404:
      code = "not_found";
      break;
    default:
      break;
  }
  if (body.empty()) body = fmt::format("HTTP {}", status);
  return {code, std::move(body)};
}

nlohmann::ordered_json CommandError::to_json() const { return json_value(*this); }

}  // namespace tavro
