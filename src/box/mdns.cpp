/*
 * Browses the local network for announced boxes and turns each resolved service into a list item.
 * During the browse every usable service is converted and put into a map under its host and port,
 * which merges repeats; afterwards the map is emptied into the answer in key order. Host texts
 * from the network must pass is_valid_host before they enter an item.
 */
#include "box/mdns.h"
#include "core/json_write.h"

#include <fmt/format.h>

#include <map>

#include "box/box_http.h"
#include "box/host_rules.h"
#include "core/text.h"

namespace tavro::box {

namespace {

std::optional<std::string> public_host_from(const std::vector<platform::MdnsTxtProperty>& txt) {
  for (const auto& p : txt) {
    if (!eq_ignore_ascii_case(p.key, kPublicHostnameTxtKey)) continue;
    // Only the first matching key counts; a missing or non-UTF-8 value is empty.
    if (!p.value || !is_valid_utf8(*p.value)) return std::nullopt;
    std::string host = trim_host(*p.value);
    // An empty value ends here too, because is_valid_host refuses empty text.
    if (!is_valid_host(host)) return std::nullopt;
    return host;
  }
  return std::nullopt;
}

}  // namespace

std::chrono::milliseconds mdns_browse_time(std::optional<std::uint64_t> timeout_ms) {
  // The limit is checked while the value is still unsigned, so a huge number cannot turn negative
  // when it becomes milliseconds.
  if (!timeout_ms || *timeout_ms == 0 || *timeout_ms > std::uint64_t(kLongestBrowseTime.count()))
    return kDefaultBrowseTime;
  return std::chrono::milliseconds(*timeout_ms);
}

std::optional<DiscoveredBox> discovered_box_from(const platform::MdnsService& service) {
  DiscoveredBox b;
  std::string_view host = service.host_name;
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  b.host = std::string(host);
  if (!is_valid_host(b.host)) {
    b.host.clear();
    // Used when the announced name is empty or invalid. The first valid IPv4 address in the
    // service's order is taken, and IPv6 addresses are passed over.
    for (const auto& a : service.addresses) {
      if (a.family == platform::MdnsAddress::Family::V4 && is_valid_host(a.text)) {
        b.host = a.text;
        break;
      }
    }
    if (b.host.empty()) return std::nullopt;
  }
  std::string_view name = service.full_name;
  // "Kitchen._tavro._tcp.local." gives "Kitchen". Without a dot, find returns npos and the whole
  // text is kept.
  name = name.substr(0, name.find('.'));
  if (!name.empty()) b.name = std::string(name);
  b.public_host = public_host_from(service.txt);
  b.port = service.port;
  return b;
}

// The port is compared as text, so for one host "a.local:443" sorts before "a.local:80".
std::string discovery_merge_key(const DiscoveredBox& b) { return fmt::format("{}:{}", ascii_lower(b.host), b.port); }

Result<std::vector<DiscoveredBox>, CommandError> mdns_browse(BoxStore& store, platform::MdnsBrowser& browser,
                                                             std::optional<std::uint64_t> timeout_ms) {
  std::map<std::string, DiscoveredBox> found;  // byte order of the merge key
  auto browsed = browser.browse(kMdnsServiceType, mdns_browse_time(timeout_ms), [&](const platform::MdnsService& s) {
    if (auto b = discovered_box_from(s)) {
      std::string key = discovery_merge_key(*b);
      found.insert_or_assign(std::move(key), std::move(*b));
    }
  });
  if (!browsed) {
    const auto& f = browsed.error();
    const char* what = f.stage == platform::MdnsFailure::Stage::Create ? "Failed to create mDNS daemon: {}"
                                                                       : "Failed to start mDNS browse: {}";
    // The format text is chosen at run time, so fmt cannot check it while compiling and needs
    // fmt::runtime.
    return err(box_network_error(store, fmt::format(fmt::runtime(what), f.text)));
  }
  std::vector<DiscoveredBox> out;
  out.reserve(found.size());
  for (auto& [key, b] : found) out.push_back(std::move(b));
  return out;
}

}  // namespace tavro::box
