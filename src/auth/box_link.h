#pragma once
// Where the sign-in transport meets the box store: its client and its base URL.
#include <string>

#include "core/result.h"
#include "http/client.h"

namespace tavro::auth {

Result<http::Client> box_http_client_for_auth();
std::string box_base_url_for_auth();


}  // namespace tavro::auth
