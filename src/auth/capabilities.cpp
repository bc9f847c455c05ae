#include "auth/commands.h"
#include "box/box_http.h"

namespace tavro::auth {

// A plain box call without a token: the box HTTP core's rules, no AuthState lock.
CmdResult<Capabilities> auth_capabilities(box::BoxStore& store) {
  box::BoxCall call{.method = "GET", .path = "/v1/auth/capabilities", .authorized = false};
  auto response = box::box_send(store, call);
  if (!response) return err(std::move(response).error());
  auto body = box::read_box_body(response.value());
  if (!body) return err(std::move(body).error());
  auto caps = decode_capabilities(body.value());
  if (!caps) return err(box::parse_failure());
  return *caps;
}

}  // namespace tavro::auth
