#pragma once
// Browsing the local network for DNS-SD services. The system's mDNS stack sits behind this
// interface so that discovery can be exercised with a fake where multicast cannot run.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace tavro::platform {

struct MdnsTxtProperty {
  std::string key;
  std::optional<std::string> value;  // raw bytes; none for an entry without "="
};

struct MdnsAddress {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  std::string text;  // "192.168.1.20", "fe80::1"
};

// One resolution of a service instance.
struct MdnsService {
  std::string full_name;  // "Tavro Kitchen._tavro._tcp.local."
  std::string host_name;  // as announced, e.g. "tavro-kitchen.local."
  std::uint16_t port = 0;
  std::vector<MdnsTxtProperty> txt;    // in announcement order
  std::vector<MdnsAddress> addresses;  // every address known for the instance so far
};

struct MdnsFailure {
  enum class Stage {
    Create,  // no browser could be made (no daemon, no bus)
    Start,   // the browser exists but browsing could not begin
  };
  Stage stage = Stage::Create;
  std::string text;
};

class MdnsBrowser {
 public:
  virtual ~MdnsBrowser() = default;

  // Browses `service_type` (a full type such as "_tavro._tcp.local.") for `duration`,
  // counted from the moment browsing started, and hands every resolved service to
  // `on_service` on the calling thread. Returns early only when the mDNS stack goes away.
  // Each call is self-contained: it makes its own connection and ends it before returning.
  // An exception thrown by `on_service` ends browsing and is rethrown after clean-up.
  virtual Result<void, MdnsFailure> browse(std::string_view service_type, std::chrono::milliseconds duration,
                                           const std::function<void(const MdnsService&)>& on_service) = 0;
};

// The system's browser (Avahi on Linux). Stateless; safe to share between threads.
std::unique_ptr<MdnsBrowser> make_system_mdns_browser();

}  // namespace tavro::platform
