// The TSan build of the refresh logic leaves the box layer out: the suite points the state
// at the fake box itself, so the box store's client and base URL are never asked for.
#include "auth/box_link.h"
#include "auth/commands.h"

namespace tavro::auth {

Result<http::Client> box_http_client_for_auth() { return http::Client(http::ClientOptions{}); }
std::string box_base_url_for_auth() { return "http://127.0.0.1:1"; }
CmdResult<Capabilities> auth_capabilities(AuthState&) { return err(CommandError::internal("not in this build")); }

}  // namespace tavro::auth
