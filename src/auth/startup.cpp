/*
 * Chooses the mode, loads the saved session and connects the new AuthState with the box store.
 */
#include "auth/startup.h"

#include <cstdlib>

#include "auth/box_link.h"
#include "auth/refresh.h"
#include "auth/session_file.h"

namespace tavro::auth {

bool is_mock_mode(std::optional<std::string_view> env_value) { return env_value && *env_value == "mock"; }

std::shared_ptr<AuthState> start(std::shared_ptr<platform::DataProtector> protector,
                                 const std::shared_ptr<box::BoxStore>& store) {
  const char* env = std::getenv("TAVRO_AUTH_MODE");
  // An unset variable becomes nullopt, because a string_view must not be built from null.
  const bool mock = is_mock_mode(env ? std::optional<std::string_view>(env) : std::nullopt);
  AuthDeps deps;
  deps.protector = std::move(protector);
  use_box_store(deps, store);
  // Uses deps.protector, so it must run before deps is moved into the AuthState.
  auto locked = load_session_file(deps.protector.get());
  auto st = std::make_shared<AuthState>(mock, std::move(locked), std::move(deps));
  store->attach_session(st);
  return st;
}

}  // namespace tavro::auth
