/*
 * Turns host texts into the forms the box layer stores, compares and puts into URLs. The two
 * address parsers at the top decide what counts as an IP literal, and the private-address test,
 * the validity check and url_host build on them. The LAN tests and push_unique_host trim their
 * input first, while is_valid_host and url_host judge the text exactly as given, so a blank at
 * either end makes it invalid there.
 */
#include "box/host_rules.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "box/box_record.h"
#include "core/text.h"

namespace tavro::box {

namespace {

bool parse_ipv4(std::string_view s, std::uint8_t out[4]) {
  if (s.size() > 15) return false;
  int part = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    // At most three digits are taken per part, so v stays at 999 or below and cannot overflow. A
    // fourth digit ends the parse, being neither a dot nor the end of the text.
    unsigned v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 3) v = v * 10 + (s[i++] - '0');
    size_t digits = i - start;
    // A lone "0" passes but "01" does not, because some parsers read a leading zero as octal and
    // would reach another address.
    if (digits == 0 || v > 255 || (digits > 1 && s[start] == '0')) return false;
    out[part++] = static_cast<std::uint8_t>(v);
    if (part == 4) return i == s.size();
    if (i >= s.size() || s[i] != '.') return false;
    ++i;
  }
}

bool parse_ipv6(std::string_view s, std::uint8_t out[16]) {
  if (s.empty() || s.size() > 45) return false;
  // inet_pton takes the standard text form; zones, brackets and ports are refused by it.
  char buf[64];
  std::memcpy(buf, s.data(), s.size());
  buf[s.size()] = '\0';
  // A NUL byte inside the text would end the C string early, and inet_pton would then accept just
  // the part before it.
  if (std::strlen(buf) != s.size()) return false;
  if (inet_pton(AF_INET6, buf, out) != 1) return false;
  // inet_pton tolerates leading zeros in a dotted tail; the strict form does not.
  if (size_t colon = s.rfind(':'); colon != std::string_view::npos && s.find('.', colon) != std::string_view::npos) {
    std::uint8_t v4[4];
    if (!parse_ipv4(s.substr(colon + 1), v4)) return false;
  }
  return true;
}

bool dns_label_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c >= 0x80;
}

}  // namespace

std::string trim_host(std::string_view s) {
  std::string_view t = trim_white_space(s);
  while (!t.empty() && t.back() == '.') t.remove_suffix(1);
  return std::string(t);
}

bool is_local_name(std::string_view s) {
  std::string t = ascii_lower(trim_host(s));
  return t.size() >= 6 && t.compare(t.size() - 6, 6, ".local") == 0;
}

bool is_private_ip(std::string_view s) {
  std::string t = trim_host(s);
  std::uint8_t a[16];
  if (parse_ipv4(t, a)) {
    // The mask keeps the high four bits of the second byte: 172.31 matches because 31 & 0xF0 is
    // 16, while 172.32 gives 32 and does not.
    return a[0] == 10 || a[0] == 127 || (a[0] == 172 && (a[1] & 0xF0) == 16) || (a[0] == 192 && a[1] == 168) ||
           (a[0] == 169 && a[1] == 254);
  }
  if (parse_ipv6(t, a)) {
    static const std::uint8_t loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(a, loopback, 16) == 0) return true;
    if ((a[0] & 0xFE) == 0xFC) return true;                  // fc00::/7
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return true;  // fe80::/10
  }
  return false;
}

bool is_lan_host(std::string_view s) {
  std::string t = trim_host(s);
  return is_local_name(t) || is_private_ip(t);
}

std::optional<std::string> lan_name_from_box_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string t = trim_host(*name);
  if (t.empty()) return std::nullopt;
  if (is_local_name(t)) return t;
  auto token_byte = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  };
  size_t end = t.size();
  // Walks the tokens from right to left, so the last one that fits wins. "Tavro-Den (Office 2)"
  // tries "2", then "office", then "tavro-den", and answers "tavro-den.local"; a bare "tavro-" is
  // too short to count.
  while (end > 0) {
    while (end > 0 && !token_byte(t[end - 1])) --end;
    size_t start = end;
    while (start > 0 && token_byte(t[start - 1])) --start;
    if (start == end) break;
    std::string token = ascii_lower(std::string_view(t).substr(start, end - start));
    if (token.size() > 6 && token.compare(0, 6, "tavro-") == 0) return token + ".local";
    end = start;
  }
  return std::nullopt;
}

std::vector<std::string> box_host_candidates(const BoxRecord& r) {
  std::vector<std::string> out{r.host};
  if (r.lan_host) out.push_back(*r.lan_host);
  if (r.public_host) out.push_back(*r.public_host);
  return out;
}

void push_unique_host(std::vector<std::string>& list, std::string_view host) {
  std::string t = trim_host(host);
  if (t.empty()) return;
  for (const auto& h : list)
    if (eq_ignore_ascii_case(h, t)) return;
  list.push_back(std::move(t));
}

bool is_ipv6_literal(std::string_view host) {
  std::uint8_t a[16];
  return parse_ipv6(host, a);
}

bool is_valid_host(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    return is_ipv6_literal(host.substr(1, host.size() - 2));
  if (is_ipv6_literal(host)) return true;
  std::string_view name = host;
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253 || !is_valid_utf8(name)) return false;
  size_t label = 0;
  for (unsigned char c : name) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (!dns_label_byte(c) || ++label > 63) {
      return false;
    }
  }
  // Zero here means a dot is still last after one was removed, so "box.." is refused while "box."
  // passes.
  return label > 0;
}

std::string url_host(std::string_view host) {
  // Must come before the general check, which also accepts a bare IPv6 literal and would let it
  // through without brackets, its colons then mixing with the port's. Text already in brackets
  // fails this test and passes the next one unchanged.
  if (is_ipv6_literal(host)) return "[" + std::string(host) + "]";
  if (is_valid_host(host)) return std::string(host);
  std::string out;
  for (unsigned char c : host) append_percent_escape(out, c);
  return out;
}

}  // namespace tavro::box
