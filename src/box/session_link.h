#pragma once
// How the box store reaches the session without including the auth layer (which sits above
// it): the token of a box call and the local sign-out that a change of box requires. The
// authentication state implements it; start-up attaches it to the store.
#include <optional>
#include <string>

namespace tavro::box {

class SessionLink {
 public:
  virtual ~SessionLink() = default;
  // The access token, refreshed first when it is about to expire; none: no session.
  // Takes the session's lock: never call it while holding a box-store lock.
  virtual std::optional<std::string> fresh_access_token() = 0;
  // Empties the session and removes its file.
  virtual void sign_out_locally() = 0;
};

}  // namespace tavro::box
