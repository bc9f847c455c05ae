#pragma once
// The operating system's check that the user is present (the unlock prompt).
#include <string_view>

namespace tavro::platform {

class UserPresence {
 public:
  virtual ~UserPresence() = default;
  // Blocks until the user has answered; true only when the system confirmed them.
  // Called on a worker thread, never on the UI thread.
  virtual bool verify(std::string_view caption, std::string_view message) = 0;
};

}  // namespace tavro::platform
