#include "box/session_hooks.h"

namespace tavro::box {

namespace {

SessionHooks& slot() {
  // Leaked: detached probe threads may still read it while the process exits.
  static SessionHooks* hooks = new SessionHooks{
      [] { return std::optional<std::string>(); },
      [] {},
  };
  return *hooks;
}

}  // namespace

void set_session_hooks(SessionHooks hooks) {
  SessionHooks& s = slot();
  if (hooks.fresh_access_token) s.fresh_access_token = std::move(hooks.fresh_access_token);
  if (hooks.sign_out_locally) s.sign_out_locally = std::move(hooks.sign_out_locally);
}

const SessionHooks& session_hooks() { return slot(); }

}  // namespace tavro::box
