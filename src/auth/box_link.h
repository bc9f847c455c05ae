#pragma once
// Where the sign-in transport meets the box store: its client (pinned for an enrolled box)
// and its base URL.
#include <memory>

#include "auth/auth_state.h"
#include "box/box_store.h"

namespace tavro::auth {

// Points the state's box client and base URL at `store`.
void use_box_store(AuthDeps& deps, std::shared_ptr<box::BoxStore> store);

}  // namespace tavro::auth
