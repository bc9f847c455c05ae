#include "auth/box_link.h"

#include <cstdlib>

namespace tavro::auth {

// Until the box store lands: a plain client and the environment's base URL.
Result<http::Client> box_http_client_for_auth() { return http::Client(http::ClientOptions{}); }

std::string box_base_url_for_auth() {
  if (const char* env = std::getenv("TAVRO_BOX_URL")) return env;
  return "http://127.0.0.1:3000";
}

CommandError box_network_error_for_auth(std::string message) { return CommandError::network(std::move(message)); }

}  // namespace tavro::auth
