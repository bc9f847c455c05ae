#pragma once
// Start-up of the authentication layer: called once by run_app before the event loop.
#include <memory>
#include <optional>
#include <string_view>

#include "auth/auth_state.h"
#include "platform/data_protection.h"

namespace tavro::auth {

// Exactly "mock" (byte for byte, no trimming) selects mock mode.
bool is_mock_mode(std::optional<std::string_view> env_value);

// Builds the AuthState: the mode from TAVRO_AUTH_MODE, session.json loaded into the locked
// slot (which may ask the keyring to unlock, before the window appears), and the box
// layer's session hooks pointed at it. `protector` seals session.json; null means none is
// available (saves then fail closed).
std::shared_ptr<AuthState> start(std::shared_ptr<platform::DataProtector> protector);

// Points the box layer's token and sign-out hooks at `st` (start() does this).
void install_session_hooks(const std::shared_ptr<AuthState>& st);

}  // namespace tavro::auth
