#pragma once
// The seam through which the box layer reaches the session without including the auth
// layer (which sits above it): the token of a box call and the local sign-out that a change
// of box requires. Auth installs the real functions once at start-up.
#include <functional>
#include <optional>
#include <string>

namespace tavro::box {

struct SessionHooks {
  std::function<std::optional<std::string>()> fresh_access_token;  // none: no session
  std::function<void()> sign_out_locally;
};

void set_session_hooks(SessionHooks hooks);  // installed once at start-up by auth
const SessionHooks& session_hooks();          // default: no token; sign-out does nothing

}  // namespace tavro::box
