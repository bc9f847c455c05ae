#pragma once
// The Avahi implementation of MdnsBrowser: a client of the system's avahi-daemon over D-Bus.
#include "platform/mdns_browser.h"

namespace tavro::platform {

class AvahiBrowser final : public MdnsBrowser {
 public:
  // Runs an AvahiSimplePoll on the calling thread until the time is up, with one service
  // browser and a resolver per announced instance. Without a reachable daemon it fails
  // at the Create stage with Avahi's text ("Daemon not running").
  Result<void, MdnsFailure> browse(std::string_view service_type, std::chrono::milliseconds duration,
                                   const std::function<void(const MdnsService&)>& on_service) override;
};

}  // namespace tavro::platform
