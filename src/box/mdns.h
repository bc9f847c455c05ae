#pragma once
// LAN discovery: boxes that announce "_tavro._tcp" by mDNS / DNS-SD, as the connect screen
// offers them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/box_store.h"
#include "core/command_error.h"
#include "core/record_fields.h"
#include "core/result.h"
#include "platform/mdns_browser.h"

namespace tavro::box {

inline constexpr std::string_view kMdnsServiceType = "_tavro._tcp.local.";
inline constexpr std::string_view kPublicHostnameTxtKey = "public_hostname";
inline constexpr std::chrono::milliseconds kDefaultBrowseTime{3000};
inline constexpr std::chrono::milliseconds kLongestBrowseTime{10000};

struct DiscoveredBox {
  std::optional<std::string> name;  // instance name up to its first "."
  std::string host;                 // announced host name, or its first IPv4 address
  std::uint16_t port = 0;
  std::optional<std::string> public_host;  // TXT "public_hostname", cleaned

  bool operator==(const DiscoveredBox&) const = default;
};

constexpr auto describe(std::type_identity<DiscoveredBox>) {
  using namespace fields;
  using V = DiscoveredBox;
  return table<V>("DiscoveredBox", strict::Form::ObjectOnly, nullable("name", &V::name), required("host", &V::host),
                  required("port", &V::port), nullable("public_host", &V::public_host));
}
using fields::to_json;

// {"name", "host", "port", "public_host"} in that order.

// `timeoutMs` from 1 to 10000 as given; absent, 0 or above 10000: 3000 ms.
std::chrono::milliseconds mdns_browse_time(std::optional<std::uint64_t> timeout_ms);

// One resolved service as an answer item. None when it has no usable host: neither a
// valid host name nor an IPv4 address. A host text that is not a DNS name or an IP
// literal is never used (it would later reshape a URL): the host name then counts as
// absent, and such a public host name as null.
std::optional<DiscoveredBox> discovered_box_from(const platform::MdnsService& service);

// The host in ASCII lower case, ":", the port in decimal. Items merge and sort by it.
std::string discovery_merge_key(const DiscoveredBox& b);

// The body of `mdns_browse`: browses for the browse time, merges repeats (the last
// resolution of a host and port wins) and answers the items by merge key.
// Failures go through box_network_error: "Failed to create mDNS daemon: {}" or
// "Failed to start mDNS browse: {}".
Result<std::vector<DiscoveredBox>, CommandError> mdns_browse(BoxStore& store, platform::MdnsBrowser& browser,
                                                             std::optional<std::uint64_t> timeout_ms);

}  // namespace tavro::box
