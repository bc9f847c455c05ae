/*
 * Renews the session's token pair and hands out access tokens that are not about to expire.
 * fresh_access_token takes the lock, compares the remaining life with the skew and calls
 * refresh_session if needed, which goes to the mock or the box. Just the "invalid_refresh" code
 * ends the session; after other failures the old token is still handed out. The lock is held
 * during the exchange, so a second caller waits and then sees the renewed session.
 */
#include "auth/refresh.h"

#include <fmt/format.h>

#include "auth/mock.h"
#include "auth/session_file.h"
#include "auth/switches.h"
#include "auth/transport.h"
#include "auth/verify.h"
#include "core/data_dir.h"

namespace tavro::auth {
namespace {

constexpr std::string_view kRejected = "Invalid or expired refresh token.";

Result<AuthOutcome, CommandError> refresh_mock(AuthState& st, AuthMode& mode) {
  if (!mode.current) return err(not_authenticated());
  // A reference, so the new tokens and expiry land directly in mode.current; the user stays the
  // same.
  Session& s = *mode.current;
  s.access_token = "access_" + uuid_v4();
  s.refresh_token = "refresh_" + uuid_v4();
  s.expires_at_unix = saturating_add(unix_now(st.clock()), kMockLifetime);
  save_or_log(st, s, "[auth] Failed to save session: ");
  return AuthOutcome::of(SessionView{s.user, seconds_until(st.clock(), s.expires_at_unix), false});
}

Result<AuthOutcome, CommandError> refresh_remote(AuthState& st, AuthMode& mode) {
  if (!mode.current) return err(not_authenticated());
  TAVRO_TRY(http::Client client, auth_http_client(st));
  // Read before the request, because the trace for a rejection reports the life left at the time
  // of asking.
  const std::uint64_t left = seconds_until(st.clock(), mode.current->expires_at_unix);
  st.trace(fmt::format("POST /v1/auth/refresh (access token had {}s left)", left));
  http::Request req;
  req.method = "POST";
  req.url = auth_url(st, "/v1/auth/refresh");
  req.body = http::JsonBody{nlohmann::json{{"refresh_token", mode.current->refresh_token}}.dump()};
  auto sent = client.send(std::move(req));
  if (!sent) {
    st.trace(fmt::format("refresh transport error: {}", sent.error().display()));
    return err(connect_failed());
  }
  http::Response& resp = *sent;
  const unsigned status = resp.status();
  if (status == 200) {
    auto body = resp.body();
    if (!body) return err(invalid_format());
    // The refresh answer has exactly the rules of the code sign-in answer.
    auto decoded = decode_verify_response(*body);
    if (!decoded) return err(invalid_format());
    // The expiry is built from the local clock plus the lifetime the box gave. If the clock cannot
    // be read, the error is returned before mode.current is touched.
    auto now = unix_seconds(st.clock());
    if (!now) return err(clock_error(now.error()));
    Session s{std::move(decoded->access_token), std::move(decoded->refresh_token), std::move(decoded->user),
              saturating_add(*now, decoded->expires_in)};
    // Memory is updated before the file, and a failed save is only logged, so the new tokens are
    // in use even when they could not be stored. `s` is copied because the save and the view still
    // need it.
    mode.current = s;
    save_or_log(st, s, "[auth] Failed to save session after refresh: ");
    const std::uint64_t expires_in = seconds_until(st.clock(), s.expires_at_unix);
    st.trace(fmt::format("refresh rotated ok, new expires_in={}s", expires_in));
    return AuthOutcome::of(SessionView{s.user, expires_in, false});
  }
  auto text = resp.message_text();
  std::string said = text ? *text : std::string();
  // The one status that yields "invalid_refresh", the code on which callers sign the user out. Any
  // other unexpected status must keep a different code, or a passing server error would end the
  // session.
  if (status == 401) {
    if (said.empty()) said = "<empty body>";
    st.trace(fmt::format("refresh REJECTED 401 after {}s of token life. Box said: {}", left,
                         said == "<empty body>" ? said : redact_body(said)));
    return err(CommandError{"invalid_refresh", std::string(kRejected)});
  }
  st.trace(fmt::format("refresh unexpected status {} body={}", status, redact_body(said)));
  return err(unexpected_status(status));
}

}  // namespace

Result<AuthOutcome, CommandError> refresh_session(AuthState& st, AuthMode& mode) {
  // Both branches return not_authenticated when there is no current session.
  return mode.mock ? refresh_mock(st, mode) : refresh_remote(st, mode);
}

void sign_out_after_rejection(AuthMode& mode) {
  // Memory is cleared first, and the result of removing the file is ignored, so the user is signed
  // out in this run either way.
  clear_sessions(mode);
  (void)remove_data_file(kSessionFile);
}

std::optional<std::string> AuthState::fresh_access_token() {
  // A call asked in a session since ended has no token: the next session's is not its own. The
  // serial only grows, so one unchanged after the token was read was unchanged while it was.
  const std::optional<std::uint64_t> asked = box::AskedInSession::current();
  // Checked before the call so that no refresh is made on behalf of an ended session, and again
  // afterwards because the session can change while the token is fetched. Without an asking
  // session both checks are skipped.
  if (asked && *asked != session_serial()) return std::nullopt;
  auto token = auth::fresh_access_token(*this);
  if (asked && *asked != session_serial()) return std::nullopt;
  return token;
}

std::optional<std::string> fresh_access_token(AuthState& st) {
  auto g = st.lock();
  AuthMode& mode = g.mode();
  const std::uint64_t skew = st.skew();
  auto view = session_view(mode, st.clock());
  if (!view) return std::nullopt;
  // Strictly more than the skew: with a skew of 60, a token with 61 seconds left is handed out and
  // one with 60 is refreshed.
  if (view->expires_in > skew) {
    st.trace(fmt::format("fresh_access_token: cached token ok (expires_in={}s > skew={}s)", view->expires_in, skew));
    return current_access_token(mode);
  }
  st.trace(fmt::format("fresh_access_token: refreshing (expires_in={}s <= skew={}s)", view->expires_in, skew));
  auto r = refresh_session(st, mode);
  if (r) {
    st.trace("fresh_access_token: refresh ok");
    return current_access_token(mode);
  }
  const CommandError& e = r.error();
  if (e.code == "invalid_refresh") {
    st.trace(fmt::format(
        "fresh_access_token: SIGN-OUT - box rejected the refresh token (had {}s of access-token life left). {}",
        view->expires_in, e.message));
    const std::uint64_t now = unix_now(st.clock());
    st.update_stats([&](RefreshStats& s) {
      s.last_signout_reason = "invalid_refresh: " + e.message;
      s.last_signout_at = now;
    });
    // Must follow the trace and the stats update only in time, not for their data: `view` is a
    // separate value and outlives the cleared session.
    sign_out_after_rejection(mode);
    return std::nullopt;
  }
  st.trace(fmt::format("fresh_access_token: transient refresh failure ({}: {}) - keeping session", e.code, e.message));
  // The refresh failed without a rejection, so mode.current still holds the old pair and a later
  // call can try again.
  return current_access_token(mode);
}

}  // namespace tavro::auth
