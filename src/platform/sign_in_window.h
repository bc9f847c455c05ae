#pragma once
// The directory sign-in window: a provider's web page in a window of its own, closed when
// a navigation carries a return marker.
#include <string>

namespace tavro::platform {

class SignInWindows {
 public:
  virtual ~SignInWindows() = default;
  // Opens the sign-in window at `url` (http or https only) on the UI thread, replacing
  // one that is open, and blocks the calling worker until it exists. False when it could
  // not be opened. Never call it on the UI thread.
  virtual bool open(const std::string& url) = 0;
};

}  // namespace tavro::platform
