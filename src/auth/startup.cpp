#include "auth/startup.h"

#include <cstdlib>

#include "auth/refresh.h"
#include "auth/session_file.h"
#include "auth/switches.h"
#include "box/session_hooks.h"

namespace tavro::auth {

bool is_mock_mode(std::optional<std::string_view> env_value) { return env_value && *env_value == "mock"; }

void install_session_hooks(const std::shared_ptr<AuthState>& st) {
  // The state lives as long as the process; the hooks keep it alive for detached readers.
  box::set_session_hooks(box::SessionHooks{
      [st] { return fresh_access_token(*st); },
      [st] { st->sign_out_locally(); },
  });
}

std::shared_ptr<AuthState> start(std::shared_ptr<platform::DataProtector> protector) {
  const char* env = std::getenv("TAVRO_AUTH_MODE");
  const bool mock = is_mock_mode(env ? std::optional<std::string_view>(env) : std::nullopt);
  if (mock)
    write_stderr_line("[auth] MOCK authentication mode: sign-ins are not checked by a box; session.json in the data "
                      "directory is read and written as usual.\n");
  AuthDeps deps;
  deps.protector = std::move(protector);
  auto locked = load_session_file(deps.protector.get());
  auto st = std::make_shared<AuthState>(mock, std::move(locked), std::move(deps));
  install_session_hooks(st);
  return st;
}

}  // namespace tavro::auth
