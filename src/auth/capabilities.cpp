#include "auth/commands.h"
#include "box/box_http.h"

namespace tavro::auth {

// A plain box call without a token: the box HTTP core's rules, no AuthState lock.
CmdResult<Capabilities> auth_capabilities(box::BoxStore& store) {
  box::BoxCall call{.method = "GET", .path = "/v1/auth/capabilities", .authorized = false};
  TAVRO_TRY(auto response, box::box_send(store, call));
  TAVRO_TRY(auto body, box::read_box_body(response));
  auto caps = decode_capabilities(body);
  if (!caps) return err(box::parse_failure());
  return *caps;
}

}  // namespace tavro::auth
