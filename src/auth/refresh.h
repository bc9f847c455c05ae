#pragma once
// Token refresh: trading the refresh token for a new pair ahead of expiry.
#include <optional>
#include <string>

#include "auth/auth_state.h"
#include "auth/views.h"
#include "core/command_error.h"
#include "core/result.h"

namespace tavro::auth {

// One exchange with the box (or the mock). The caller holds the state's lock and passes
// its mode. "invalid_refresh" when the box rejects the refresh token (the session is left
// as it is; signing out is the caller's decision).
Result<AuthOutcome, CommandError> refresh_session(AuthState& st, AuthMode& mode);

// The access token for a box call, refreshed first when it has no more than the skew
// left; none when there is no current session or the box rejected the refresh token
// (then the user is signed out locally). Other failures hand out the old token.
std::optional<std::string> fresh_access_token(AuthState& st);

// The sign-out after a rejected refresh: both slots emptied, session.json removed.
void sign_out_after_rejection(AuthMode& mode);

}  // namespace tavro::auth
