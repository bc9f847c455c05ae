/*
 * Changes the signed-in user's password on the box and, on success, ends the local session so that
 * the user signs in again. It works under the state's lock, and needs a current session and a mode
 * other than mock.
 */
#include <fmt/format.h>

#include "auth/commands.h"
#include "auth/session_file.h"
#include "auth/transport.h"
#include "core/data_dir.h"

namespace tavro::auth {

CmdResult<void> auth_change_password(AuthState& st, const std::string& current_password,
                                     const std::string& new_password) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) return err(not_implemented());
  if (!mode.current) return err(not_authenticated());
  // A copy, because the token is moved into the request while mode.current must stay whole in case
  // the change is refused.
  std::string token = mode.current->access_token;
  TAVRO_TRY(auto sent,
            auth_send(st, {"POST",
                           "/v1/me/password",
                           nlohmann::json{{"current_password", current_password}, {"new_password", new_password}},
                           {},
                           std::move(token)}));
  if (!sent) return err(CommandError::network("Request failed: " + sent.error().display()));
  const unsigned status = sent->status();
  if (status == 200 || status == 204) {
    // A file that cannot be removed is only logged; the sessions in memory are cleared either way.
    if (auto r = remove_data_file(kSessionFile); !r)
      st.log_line("[auth] Failed to clear session after password change: " + r.error() + "\n");
    clear_sessions(mode);
    return {};
  }
  auto body = sent->message_text();  // a message: its first 64 KiB
  // An unreadable body counts as empty text, so it falls through to the general HTTP error.
  std::string text = body ? *body : std::string();
  // Tested before the body text, so a 401 that mentions "policy" still reports wrong credentials.
  // The search below is case-sensitive.
  if (status == 401) return err(CommandError{"invalid_credentials", "Invalid email or password."});
  if (text.find("policy") != std::string::npos)
    return err(CommandError{"password_policy", "Password does not meet policy: " + text});
  return err(CommandError::network(fmt::format("Password change failed (HTTP {}): {}", status, text)));
}

}  // namespace tavro::auth
