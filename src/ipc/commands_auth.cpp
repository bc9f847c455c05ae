// The auth_ family: argument decoding and answers; the bodies live in src/auth.
#include "auth/commands.h"
#include "ipc/command_table.h"

namespace tavro::ipc {
namespace {

using auth::AuthState;

// Precondition for every handler that calls this: ctx.auth is set before the command runs, as the
// pointer is dereferenced without a test.
AuthState& state(AppContext& ctx) { return *ctx.auth; }

}  // namespace

void register_auth_commands(CommandTable& t) {
  // Fixes the mode for the whole family, so no auth command runs on the UI thread. A command that
  // needed Sync would have to call t.add directly.
  auto add = [&](const char* name, ArgDecls args, Handler h) {
    t.add(name, Mode::Async, std::move(args), std::move(h));
  };

  add("auth_current", {}, [](const ArgReader&, AppContext& c) { return Reply::value(auth::auth_current(state(c))); });
  add("auth_is_locked", {},
      [](const ArgReader&, AppContext& c) { return Reply::value(auth::auth_is_locked(state(c))); });
  add("auth_refresh", {}, [](const ArgReader&, AppContext& c) { return Reply::from(auth::auth_refresh(state(c))); });
  add("auth_ensure_fresh", {},
      [](const ArgReader&, AppContext& c) { return Reply::value(auth::auth_ensure_fresh(state(c))); });
  add("auth_debug_snapshot", {},
      [](const ArgReader&, AppContext& c) { return Reply::value(auth::auth_debug_snapshot(state(c))); });
  add("auth_logout", {},
      [](const ArgReader&, AppContext& c) { return Reply::from(auth::auth_logout(state(c), false)); });
  // Shares its body with auth_logout and differs only in the flag, so a change to
  // auth::auth_logout affects both commands.
  add("auth_logout_all", {},
      [](const ArgReader&, AppContext& c) { return Reply::from(auth::auth_logout(state(c), true)); });
  add("auth_biometric_unlock", {},
      [](const ArgReader&, AppContext& c) { return Reply::from(auth::auth_biometric_unlock(state(c), c.presence)); });
  // Any JSON string passes as the email, the empty one included; it is handed on without trimming
  // or a change of case.
  add("auth_request_otp", {{"email", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    return Reply::from(auth::auth_request_otp(state(c), email));
  });
  // With both arguments missing, the refusal names "email", because declarations are checked in
  // order.
  add("auth_verify_otp", {{"email", ArgKind::Text}, {"code", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    auto code = a.text("code");
    return Reply::from(auth::auth_verify_otp(state(c), email, code));
  });
  add("auth_password_login", {{"email", ArgKind::Text}, {"password", ArgKind::Text}},
      [](const ArgReader& a, AppContext& c) {
        auto email = a.text("email");
        auto password = a.text("password");
        return Reply::from(auth::auth_password_login(state(c), email, password));
      });
  // Only the token is required. Decoding accepts a code, a recovery code, both or neither, and
  // auth_totp_verify gets each as its own optional: {"preAuthToken":"t","code":"012345"} arrives
  // with recovery as nullopt.
  add("auth_totp_verify",
      {{"preAuthToken", ArgKind::Text}, {"code", ArgKind::OptText}, {"recoveryCode", ArgKind::OptText}},
      [](const ArgReader& a, AppContext& c) {
        auto pre = a.text("preAuthToken");
        auto code = a.opt_text("code");
        auto recovery = a.opt_text("recoveryCode");
        return Reply::from(auth::auth_totp_verify(state(c), pre, code, recovery));
      });
  add("auth_identify", {{"email", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    return Reply::from(auth::auth_identify(state(c), email));
  });
  // Works on the box and not on the auth state, so it is c.box that must be set for this one.
  add("auth_capabilities", {},
      [](const ArgReader&, AppContext& c) { return Reply::from(auth::auth_capabilities(*c.box)); });
  // Nothing is kept in this layer between start and poll: each auth_directory_poll call must bring
  // its ticket as an argument.
  add("auth_directory_start", {{"email", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    return Reply::from(auth::auth_directory_start(state(c), c.sign_in_windows, email));
  });
  add("auth_directory_poll", {{"ticket", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    auto ticket = a.text("ticket");
    return Reply::from(auth::auth_directory_poll(state(c), ticket));
  });
  // Takes the code alone. auth_enrolment_complete declares it again beside the password, so the
  // page must send it both times.
  add("auth_enrolment_peek", {{"code", ArgKind::Text}}, [](const ArgReader& a, AppContext& c) {
    auto code = a.text("code");
    return Reply::from(auth::auth_enrolment_peek(state(c), code));
  });
  add("auth_enrolment_complete", {{"code", ArgKind::Text}, {"password", ArgKind::Text}},
      [](const ArgReader& a, AppContext& c) {
        auto code = a.text("code");
        auto password = a.text("password");
        return Reply::from(auth::auth_enrolment_complete(state(c), code, password));
      });
  // Both passwords are plain strings, so swapping them in the call below would still compile; the
  // order there is current, then new. A missing or null one is refused before the body runs.
  add("auth_change_password", {{"currentPassword", ArgKind::Text}, {"newPassword", ArgKind::Text}},
      [](const ArgReader& a, AppContext& c) {
        auto current = a.text("currentPassword");
        auto next = a.text("newPassword");
        return Reply::from(auth::auth_change_password(state(c), current, next));
      });
}

}  // namespace tavro::ipc
