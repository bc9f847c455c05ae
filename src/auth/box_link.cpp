/*
 * Ties a box store to the sign-in dependencies through two closures that share its ownership and
 * ask it again on each call.
 */
#include "auth/box_link.h"

#include "box/base_url.h"
#include "box/box_http.h"

namespace tavro::auth {

void use_box_store(AuthDeps& deps, std::shared_ptr<box::BoxStore> store) {
  deps.http_client = [store]() -> Result<http::Client> { return box::box_http_client(*store); };
  deps.base_url = [store] { return box::box_base_url(*store); };
}

}  // namespace tavro::auth
