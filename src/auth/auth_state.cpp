/*
 * Keeps the signed-in state and the steps that change it. Beginning, ending and clearing a session
 * all go through next_session, which raises the serial and then calls the listener before the
 * caller gets control back. The constructor fills a missing clock, client or base URL, so later
 * code can use them without a test. Refresh statistics have their own mutex, so they stay readable
 * while a long exchange holds the state's lock.
 */
#include "auth/auth_state.h"

#include <unistd.h>

#include <cerrno>

#include "auth/session_file.h"
#include "auth/switches.h"
#include "core/data_dir.h"

namespace tavro::auth {

void clear_sessions(AuthMode& mode) {
  end_session(mode);
  // end_session calls the listener first, so the locked slot is still filled while the listener
  // runs.
  mode.locked.reset();
}

namespace {

// The one place the serial rises: what the ended session left running is stopped in the same
// locked step, before the caller can tell anyone (the page included) that it ended.
void next_session(AuthMode& mode) {
  // The raised value is what gets passed on: from 4 the listener is told 5, and what belonged to
  // the ended session carries 4 or less.
  const std::uint64_t serial = ++mode.serial;
  if (mode.sessions_ended) mode.sessions_ended(serial);
}

}  // namespace

void begin_session(AuthMode& mode, Session s) {
  // The slot is filled before the serial rises, so the listener runs with the new session already
  // current.
  mode.current = std::move(s);
  next_session(mode);
}

void end_session(AuthMode& mode) {
  mode.current.reset();
  next_session(mode);
}

std::optional<std::string> current_access_token(const AuthMode& mode) {
  if (!mode.current) return std::nullopt;
  return mode.current->access_token;
}

AuthState::AuthState(bool mock, std::optional<Session> locked, AuthDeps deps) : deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = system_clock();
  // A failed Result lets a call report an error, where invoking an empty std::function would
  // throw.
  if (!deps_.http_client) deps_.http_client = [] { return Result<http::Client>(err("no box store")); };
  if (!deps_.base_url) deps_.base_url = [] { return std::string(); };
  mode_.mock = mock;
  mode_.locked = std::move(locked);
}

RefreshStats AuthState::stats() const {
  std::lock_guard<std::mutex> g(stats_mu_);
  return stats_;
}

void AuthState::update_stats(const std::function<void(RefreshStats&)>& f) {
  std::lock_guard<std::mutex> g(stats_mu_);
  f(stats_);
}

// Presence decides, not the value: an injected skew of 0 is used as it is, and so is an injected
// debug of false below.
std::uint64_t AuthState::skew() const { return deps_.skew ? *deps_.skew : refresh_skew(*this); }

bool AuthState::debug_enabled() const { return deps_.debug ? *deps_.debug : auth_debug_enabled(); }

void AuthState::log_line(std::string_view line) const {
  if (deps_.log) {
    deps_.log(line);
    return;
  }
  write_stderr_line(line);
}

void AuthState::trace(std::string_view message) const {
  if (!debug_enabled()) return;
  log_line(trace_line(unix_now(clock()), message));
}

void AuthState::on_sessions_ended(SessionsEnded listener) {
  auto g = lock();
  g->sessions_ended = std::move(listener);
}

void AuthState::sign_out_locally() {
  auto g = lock();
  clear_sessions(g.mode());
  (void)remove_data_file(kSessionFile);
}

void save_or_log(const AuthState& st, const Session& s, std::string_view prefix) {
  auto saved = save_session_file(s, st.protector());
  if (!saved) st.log_line(std::string(prefix) + saved.error() + "\n");
}

}  // namespace tavro::auth
