#include "box/mdns.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <map>

#include "core/text.h"

namespace tavro::box {

namespace {

// --- host texts (to be replaced by the shared host rules) ---

// Unicode White_Space code points.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point that starts at `i` of valid UTF-8; sets `len`.
char32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return len = 1, b;
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x3F >> (len - 1));
  for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

// White space at both ends removed, then every trailing ".". `s` must be valid UTF-8.
std::string trim_host_text(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t len = 0;
    if (!is_white_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  size_t end = begin;  // one past the last non-white code point
  for (size_t i = begin; i < s.size();) {
    size_t len = 0;
    char32_t c = decode_at(s, i, len);
    i += len;
    if (!is_white_space(c)) end = i;
  }
  std::string_view t = s.substr(begin, end - begin);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return std::string(t);
}

// A DNS name (labels of letters, digits, "-" and "_", 1 to 63 bytes, at most 253 in all)
// or an IP literal.
bool is_usable_host(const std::string& host) {
  if (host.empty() || host.size() > 253) return false;
  unsigned char addr[16];
  if (inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1) return true;
  size_t label = 0;
  for (char c : host) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok || ++label > 63) return false;
  }
  return label > 0;
}

// --- mapping ---

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> public_host_from(const std::vector<platform::MdnsTxtProperty>& txt) {
  for (const auto& p : txt) {
    if (!equals_ignoring_ascii_case(p.key, kPublicHostnameTxtKey)) continue;
    // Only the first matching key counts; a missing or non-UTF-8 value is empty.
    if (!p.value || !is_valid_utf8(*p.value)) return std::nullopt;
    std::string host = trim_host_text(*p.value);
    if (!is_usable_host(host)) return std::nullopt;
    return host;
  }
  return std::nullopt;
}

}  // namespace

nlohmann::ordered_json to_json(const DiscoveredBox& b) {
  nlohmann::ordered_json j;
  j["name"] = b.name ? nlohmann::ordered_json(*b.name) : nlohmann::ordered_json(nullptr);
  j["host"] = b.host;
  j["port"] = b.port;
  j["public_host"] = b.public_host ? nlohmann::ordered_json(*b.public_host) : nlohmann::ordered_json(nullptr);
  return j;
}

std::chrono::milliseconds mdns_browse_time(std::optional<std::uint64_t> timeout_ms) {
  if (!timeout_ms || *timeout_ms == 0 || *timeout_ms > std::uint64_t(kLongestBrowseTime.count()))
    return kDefaultBrowseTime;
  return std::chrono::milliseconds(*timeout_ms);
}

std::optional<DiscoveredBox> discovered_box_from(const platform::MdnsService& service) {
  DiscoveredBox b;
  std::string_view host = service.host_name;
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  b.host = std::string(host);
  if (!is_usable_host(b.host)) {
    b.host.clear();
    for (const auto& a : service.addresses) {
      if (a.family == platform::MdnsAddress::Family::V4 && is_usable_host(a.text)) {
        b.host = a.text;
        break;
      }
    }
    if (b.host.empty()) return std::nullopt;
  }
  std::string_view name = service.full_name;
  name = name.substr(0, name.find('.'));
  if (!name.empty()) b.name = std::string(name);
  b.public_host = public_host_from(service.txt);
  b.port = service.port;
  return b;
}

std::string discovery_merge_key(const DiscoveredBox& b) {
  std::string key = b.host;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return fmt::format("{}:{}", key, b.port);
}

Result<std::vector<DiscoveredBox>, CommandError> mdns_browse(platform::MdnsBrowser& browser,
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
    return err(CommandError::network(fmt::format(fmt::runtime(what), f.text)));
  }
  std::vector<DiscoveredBox> out;
  out.reserve(found.size());
  for (auto& [key, b] : found) out.push_back(std::move(b));
  return out;
}

}  // namespace tavro::box
