#pragma once
// CommandError: the record every failing command answers with, {"code": ..., "message": ...}.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/record_fields.h"

namespace tavro {

struct CommandError {
  std::string code;
  std::string message;

  static CommandError network(std::string message) { return {"network_error", std::move(message)}; }
  static CommandError upstream(std::string message) { return {"upstream_error", std::move(message)}; }
  static CommandError bad_request(std::string message) { return {"bad_request", std::move(message)}; }
  static CommandError internal(std::string message) { return {"internal_error", std::move(message)}; }
  static CommandError auth_required() { return {"unauthorized", "Authentication required"}; }
  // Maps a non-2xx box answer: 400 bad_request, 401 unauthorized, 403 forbidden,
  // 404 not_found, anything else upstream_error. The message is the body as given,
  // or "HTTP {status}" when the body is empty.
  static CommandError from_status(std::uint16_t status, std::string body);

  // {"code": ..., "message": ...} in that order.
  nlohmann::ordered_json to_json() const;

  bool operator==(const CommandError&) const = default;
};

constexpr auto describe(std::type_identity<CommandError>) {
  using namespace fields;
  return table<CommandError>("CommandError", strict::Form::ObjectOnly, required("code", &CommandError::code),
                             required("message", &CommandError::message));
}

}  // namespace tavro
