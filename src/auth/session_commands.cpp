/*
 * Answers the session queries and refresh requests of the application, each under the state's
 * lock. auth_ensure_fresh is the main path: it returns the held session while it has more life
 * than the skew, otherwise refreshes it and records the result in the refresh stats.
 * auth_debug_snapshot reports those stats together with the session's remaining life.
 */
#include <fmt/format.h>
#include "core/json_write.h"

#include "auth/commands.h"
#include "auth/refresh.h"

namespace tavro::auth {

std::optional<SessionView> auth_current(AuthState& st) {
  auto g = st.lock();
  return session_view(g.mode(), st.clock());
}

bool auth_is_locked(AuthState& st) {
  auto g = st.lock();
  // Locked means that a session waits in the locked slot and none is current; with both slots
  // filled the answer is false.
  return g->locked.has_value() && !g->current.has_value();
}

CmdResult<AuthOutcome> auth_refresh(AuthState& st) {
  auto g = st.lock();
  // Refreshes regardless of the remaining life. A rejection is only returned: unlike
  // auth_ensure_fresh, this neither signs the user out nor updates the stats.
  return refresh_session(st, g.mode());
}

std::optional<SessionView> auth_ensure_fresh(AuthState& st) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  const std::uint64_t skew = st.skew();
  auto view = session_view(mode, st.clock());
  if (!view) {
    st.trace("ensure_fresh: no session held");
    return std::nullopt;
  }
  // A session with exactly the skew left is already refreshed.
  if (view->expires_in > skew) {
    st.trace(fmt::format("ensure_fresh: cached session ok (expires_in={}s > skew={}s)", view->expires_in, skew));
    return view;
  }
  st.trace(fmt::format("ensure_fresh: refreshing (expires_in={}s <= skew={}s)", view->expires_in, skew));
  auto r = refresh_session(st, mode);
  if (r) {
    const AuthOutcome& o = r.value();
    st.trace(fmt::format("ensure_fresh: refresh ok, new expires_in={}s", o.session.expires_in));
    const std::uint64_t now = unix_now(st.clock());
    // Counts successful refreshes made through this function; fresh_access_token does not add to
    // them.
    st.update_stats([&](RefreshStats& s) {
      s.last_refresh_at = now;
      s.refresh_count += 1;
    });
    return SessionView{o.session.user, o.session.expires_in, false};
  }
  const CommandError& e = r.error();
  const std::uint64_t now = unix_now(st.clock());
  // A rejected refresh token cannot be used again, so both the sign-out and the error are
  // recorded, then the session is dropped.
  if (e.code == "invalid_refresh") {
    st.trace(fmt::format(
        "ensure_fresh: SIGN-OUT - box rejected the refresh token (had {}s of access-token life left). Check the "
        "box's [session] log at this timestamp for the reason. {}",
        view->expires_in, e.message));
    st.update_stats([&](RefreshStats& s) {
      s.last_signout_reason = "invalid_refresh: " + e.message;
      s.last_signout_at = now;
      s.last_refresh_error = e.code;
      s.last_refresh_error_at = now;
    });
    sign_out_after_rejection(mode);
    return std::nullopt;
  }
  st.trace(fmt::format("ensure_fresh: transient refresh failure ({}: {}) - keeping session with {}s left", e.code,
                       e.message, view->expires_in));
  st.update_stats([&](RefreshStats& s) {
    s.last_refresh_error = e.code;
    s.last_refresh_error_at = now;
  });
  // The view taken before the attempt: its expires_in may be at or below the skew, even 0, but the
  // user stays signed in.
  return view;
}

AuthDebugSnapshot auth_debug_snapshot(AuthState& st) {
  std::optional<SessionView> view;
  {
    // The lock covers just the view. The stats are read after its release, so they can be slightly
    // newer than the session data.
    auto g = st.lock();
    view = session_view(g.mode(), st.clock());
  }
  AuthDebugSnapshot snap;
  snap.stats = st.stats();
  snap.has_session = view.has_value();
  snap.expires_in = view ? view->expires_in : 0;
  snap.refresh_skew_seconds = st.skew();
  snap.debug_enabled = st.debug_enabled();
  return snap;
}

}  // namespace tavro::auth
