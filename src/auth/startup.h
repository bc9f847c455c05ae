#pragma once
// Start-up of the authentication layer: called once by main() before the window is built
// and the event loop runs.
#include <memory>
#include <optional>
#include <string_view>

#include "auth/auth_state.h"
#include "box/box_store.h"
#include "platform/data_protection.h"

namespace tavro::auth {

// Exactly "mock" (byte for byte, no trimming) selects mock mode.
bool is_mock_mode(std::optional<std::string_view> env_value);

// Builds the AuthState: the mode from TAVRO_AUTH_MODE, session.json loaded into the locked
// slot (which may ask the keyring to unlock, before the window appears), its box calls
// through `store`, and attached to `store` as its session. `protector` seals session.json;
// null means none is available (saves then fail closed).
std::shared_ptr<AuthState> start(std::shared_ptr<platform::DataProtector> protector,
                                 const std::shared_ptr<box::BoxStore>& store);

}  // namespace tavro::auth
