// The auth_ family: argument decoding and answers; the bodies live in src/auth.
#include <variant>

#include "auth/commands.h"
#include "ipc/command_table.h"

namespace tavro::ipc {
namespace {

using auth::AuthState;

template <class T>
Reply answer(const Result<T, CommandError>& r) {
  if (!r) return Reply::error(r.error());
  if constexpr (std::is_same_v<T, std::monostate>) {
    return Reply::null();
  } else if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
    return Reply::record(r.value());
  } else if constexpr (std::is_same_v<T, std::string>) {
    return Reply::record(nlohmann::ordered_json{{"ticket", r.value()}});
  } else {
    return Reply::record(auth::to_json(r.value()));
  }
}

template <class T>
Reply answer_opt(const std::optional<T>& v) {
  return v ? Reply::record(auth::to_json(*v)) : Reply::null();
}

AuthState& state(AppContext& ctx) { return *ctx.auth; }

}  // namespace

void register_auth_commands(CommandTable& t) {
  auto add = [&](const char* name, Handler h) { t.add(name, Mode::Async, std::move(h)); };

  add("auth_current", [](const ArgReader&, AppContext& c) { return answer_opt(auth::auth_current(state(c))); });
  add("auth_is_locked", [](const ArgReader&, AppContext& c) {
    return Reply::value(nlohmann::json(auth::auth_is_locked(state(c))));
  });
  add("auth_refresh", [](const ArgReader&, AppContext& c) { return answer(auth::auth_refresh(state(c))); });
  add("auth_ensure_fresh", [](const ArgReader&, AppContext& c) { return answer_opt(auth::auth_ensure_fresh(state(c))); });
  add("auth_debug_snapshot", [](const ArgReader&, AppContext& c) {
    return Reply::record(auth::to_json(auth::auth_debug_snapshot(state(c))));
  });
  add("auth_logout", [](const ArgReader&, AppContext& c) { return answer(auth::auth_logout(state(c), false)); });
  add("auth_logout_all", [](const ArgReader&, AppContext& c) { return answer(auth::auth_logout(state(c), true)); });
  add("auth_biometric_unlock", [](const ArgReader&, AppContext& c) {
    return answer(auth::auth_biometric_unlock(state(c), c.presence));
  });
  add("auth_request_otp", [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    return answer(auth::auth_request_otp(state(c), email));
  });
  add("auth_verify_otp", [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    auto code = a.text("code");
    return answer(auth::auth_verify_otp(state(c), email, code));
  });
  add("auth_password_login", [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    auto password = a.text("password");
    return answer(auth::auth_password_login(state(c), email, password));
  });
  add("auth_totp_verify", [](const ArgReader& a, AppContext& c) {
    auto pre = a.text("preAuthToken");
    auto code = a.opt_text("code");
    auto recovery = a.opt_text("recoveryCode");
    return answer(auth::auth_totp_verify(state(c), pre, code, recovery));
  });
  add("auth_identify", [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    return answer(auth::auth_identify(state(c), email));
  });
  add("auth_capabilities", [](const ArgReader&, AppContext& c) { return answer(auth::auth_capabilities(*c.box)); });
  add("auth_directory_start", [](const ArgReader& a, AppContext& c) {
    auto email = a.text("email");
    return answer(auth::auth_directory_start(state(c), c.sign_in_windows, email));
  });
  add("auth_directory_poll", [](const ArgReader& a, AppContext& c) {
    auto ticket = a.text("ticket");
    return answer(auth::auth_directory_poll(state(c), ticket));
  });
  add("auth_enrolment_peek", [](const ArgReader& a, AppContext& c) {
    auto code = a.text("code");
    return answer(auth::auth_enrolment_peek(state(c), code));
  });
  add("auth_enrolment_complete", [](const ArgReader& a, AppContext& c) {
    auto code = a.text("code");
    auto password = a.text("password");
    return answer(auth::auth_enrolment_complete(state(c), code, password));
  });
  add("auth_change_password", [](const ArgReader& a, AppContext& c) {
    auto current = a.text("currentPassword");
    auto next = a.text("newPassword");
    return answer(auth::auth_change_password(state(c), current, next));
  });
}

}  // namespace tavro::ipc
