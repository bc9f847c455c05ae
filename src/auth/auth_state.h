#pragma once
// AuthState: the one process-wide record of who is signed in, under one mutex.
//
// The mutex is held through whole operations (HTTP exchanges, session.json writes, the
// presence prompt), so authentication work runs one at a time. It is a plain, non-recursive
// mutex: never ask for a bearer token while holding it. Lock order: AuthState, then the
// refresh statistics, then one box-store cache. A session's end stops its streams under it,
// taking only leaf locks (the stream registry, then a transfer's wake-up or a channel's queue).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "auth/clock.h"
#include "auth/session.h"
#include "box/session_link.h"
#include "core/result.h"
#include "http/client.h"
#include "platform/data_protection.h"

namespace tavro::auth {

struct MockOtp {
  std::string code;
  std::chrono::steady_clock::time_point expires_at;
  bool used = false;
};

// The mode is fixed at start-up. Both modes have the two slots; only mock mode uses the
// one-time code table.
struct AuthMode {
  bool mock = false;
  std::optional<Session> current;
  std::optional<Session> locked;
  std::unordered_map<std::string, MockOtp> otp_codes;  // mock mode only; keys are exact bytes
  // Which session `current` is (box::SessionLink::session_serial): raised by every sign-in,
  // unlock and sign-out, not by a refresh. Read without the state's lock.
  std::atomic<std::uint64_t> serial{0};
  // Told each rise of `serial` (AuthState::on_sessions_ended).
  box::SessionLink::SessionsEnded sessions_ended;
};

// Empties both slots, keeps the code table.
void clear_sessions(AuthMode& mode);
// A session begins (sign-in, unlock): it is current, under a new serial. What belonged to the
// session it replaces ends with it (sessions_ended).
void begin_session(AuthMode& mode, Session s);
// The current session ends; a locked one stays. What belonged to it ends with it.
void end_session(AuthMode& mode);
// current's access token; a waiting locked session does not count.
std::optional<std::string> current_access_token(const AuthMode& mode);

struct RefreshStats {
  std::optional<std::uint64_t> last_refresh_at;
  std::optional<std::uint64_t> last_refresh_error_at;
  std::optional<std::string> last_refresh_error;
  std::optional<std::string> last_signout_reason;
  std::optional<std::uint64_t> last_signout_at;
  std::uint64_t refresh_count = 0;
};

constexpr auto describe(std::type_identity<RefreshStats>) {
  using namespace fields;
  using V = RefreshStats;
  return table<V>("RefreshStats", strict::Form::ObjectOnly, nullable("last_refresh_at", &V::last_refresh_at),
                  nullable("last_refresh_error_at", &V::last_refresh_error_at),
                  nullable("last_refresh_error", &V::last_refresh_error),
                  nullable("last_signout_reason", &V::last_signout_reason),
                  nullable("last_signout_at", &V::last_signout_at), required("refresh_count", &V::refresh_count));
}

// What the state needs from its surroundings; tests inject their own.
struct AuthDeps {
  std::shared_ptr<const Clock> clock = system_clock();
  // Null means no protection is available: saves fail closed, sealed files load as none.
  std::shared_ptr<platform::DataProtector> protector;
  // The box's client and base URL: the box store's (use_box_store), or a test's own.
  // Unset, there is no box: the client fails to build.
  std::function<Result<http::Client>()> http_client;
  std::function<std::string()> base_url;
  // One whole line (with its line break) for standard error.
  std::function<void(std::string_view)> log;
  // Overrides of the environment switches (tests); none reads the environment once.
  std::optional<std::uint64_t> skew;
  std::optional<bool> debug;
};

// The box store reaches it as its SessionLink: the token of box calls and the sign-out
// that a change of box requires.
class AuthState final : public box::SessionLink {
 public:
  // Exclusive access to the mode for as long as the guard lives.
  class Guard {
   public:
    AuthMode& mode() { return *mode_; }
    AuthMode* operator->() { return mode_; }

   private:
    friend class AuthState;
    Guard(std::mutex& mu, AuthMode& mode) : lock_(mu), mode_(&mode) {}
    std::unique_lock<std::mutex> lock_;
    AuthMode* mode_;
  };

  AuthState(bool mock, std::optional<Session> locked, AuthDeps deps = {});

  Guard lock() { return Guard(mu_, mode_); }

  const AuthDeps& deps() const { return deps_; }
  const Clock& clock() const { return *deps_.clock; }
  platform::DataProtector* protector() const { return deps_.protector.get(); }

  // Statistics of the session keeper; its mutex is taken inside or without the state's.
  RefreshStats stats() const;
  void update_stats(const std::function<void(RefreshStats&)>& f);

  std::uint64_t skew() const;
  bool debug_enabled() const;
  // Writes one line to standard error (or the injected sink), in a single write.
  void log_line(std::string_view line) const;
  // "[auth-trace t={unix}] {message}" when the trace is on.
  void trace(std::string_view message) const;

  // Empties both slots and removes session.json; a failed removal is ignored.
  void sign_out_locally() override;
  // auth::fresh_access_token(*this) (refresh.h).
  std::optional<std::string> fresh_access_token() override;
  std::uint64_t session_serial() const override { return mode_.serial.load(); }
  // Takes the state's lock.
  void on_sessions_ended(SessionsEnded listener) override;

 private:
  std::mutex mu_;
  AuthMode mode_;
  AuthDeps deps_;
  mutable std::mutex stats_mu_;
  RefreshStats stats_;
};

// Saves `s` to session.json with the state's protector; on failure writes
// "{prefix}{error}\n" and goes on (the session stays current in memory).
void save_or_log(const AuthState& st, const Session& s, std::string_view prefix);

}  // namespace tavro::auth
