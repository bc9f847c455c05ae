/*
 * Ends a session by logout and brings a locked one back after a presence check. Both hold the
 * state's lock from start to end, the HTTP call and the prompt included, so no other sign-in work
 * can change the slots in between.
 */
#include "auth/commands.h"
#include "auth/session_file.h"
#include "auth/transport.h"
#include "core/data_dir.h"
#include "platform/user_presence.h"

namespace tavro::auth {

CmdResult<void> auth_logout(AuthState& st, bool everywhere) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (mode.mock) {
    if (auto r = remove_data_file(kSessionFile); !r) st.log_line("[auth] Failed to clear session: " + r.error() + "\n");
    clear_sessions(mode);
    return {};
  }
  // A session that is still locked does not count: it has to be unlocked before it can be logged
  // out.
  if (!mode.current) return err(not_authenticated());
  // The box's answer, and whether it answered at all, changes nothing here.
  TAVRO_TRY(auto sent, auth_send(st, {"POST",
                                      everywhere ? "/v1/auth/logout-all" : "/v1/auth/logout",
                                      std::nullopt,
                                      {},
                                      mode.current->access_token}));
  (void)sent;
  end_session(mode);
  return {};
}

CmdResult<SessionView> auth_biometric_unlock(AuthState& st, platform::UserPresence* presence) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  if (!mode.locked) return err(not_authenticated());
  // Without a presence checker the unlock is refused. Nothing has moved yet, so after a failed
  // check the locked session is still there for another try.
  if (!presence || !presence->verify("Unlock Tavro", "Use biometric to continue"))
    return err(CommandError{"biometric_failed", "Biometric check failed."});
  begin_session(mode, std::move(*mode.locked));
  // Moving out of an optional's value leaves the optional engaged, so without this reset the slot
  // would still look locked.
  mode.locked.reset();
  save_or_log(st, *mode.current, "[auth] Failed to save session after unlock: ");
  return SessionView{mode.current->user, seconds_until(st.clock(), mode.current->expires_at_unix), false};
}

}  // namespace tavro::auth
