#include "auth/box_link.h"

#include "box/base_url.h"
#include "box/box_http.h"

namespace tavro::auth {

Result<http::Client> box_http_client_for_auth() { return box::box_http_client(); }

std::string box_base_url_for_auth() { return box::box_base_url(); }

}  // namespace tavro::auth
