#pragma once
// How the box store reaches the session without including the auth layer (which sits above
// it): the token of a box call and the local sign-out that a change of box requires. The
// authentication state implements it; start-up attaches it to the store, and tells it what
// else must end with a session (the streams asked in it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tavro::box {

// The session a page's call was asked in, for as long as its body runs on this thread: its
// token is that session's or none, so work asked before a sign-out never goes out with the token
// of the session that follows (another account's, or the same account signed in again).
class AskedInSession {
 public:
  explicit AskedInSession(std::optional<std::uint64_t> serial) : saved_(asked_) { asked_ = serial; }
  ~AskedInSession() { asked_ = saved_; }
  AskedInSession(const AskedInSession&) = delete;
  AskedInSession& operator=(const AskedInSession&) = delete;
  // None outside a page's call (start-up, the session keeper's own work).
  static std::optional<std::uint64_t> current() { return asked_; }

 private:
  static inline thread_local std::optional<std::uint64_t> asked_;
  std::optional<std::uint64_t> saved_;
};

class SessionLink {
 public:
  virtual ~SessionLink() = default;
  // The access token, refreshed first when it is about to expire; none: no session, or not
  // the session the running call was asked in (AskedInSession).
  // Takes the session's lock: never call it while holding a box-store lock.
  virtual std::optional<std::string> fresh_access_token() = 0;
  // Which session is current: a new number whenever one begins or ends, kept through its
  // refreshes. Never waits.
  virtual std::uint64_t session_serial() const { return 0; }
  // Empties the session and removes its file.
  virtual void sign_out_locally() = 0;

  // Told the new serial each time it rises: every session numbered below it is over. Called
  // on the thread that ended the session, with the session's lock held, before anyone else
  // can see the end: it must not wait, call back into the session or throw.
  using SessionsEnded = std::function<void(std::uint64_t serial)>;
  // Start-up, once. A link whose serial never rises keeps none.
  virtual void on_sessions_ended(SessionsEnded) {}
};

}  // namespace tavro::box
