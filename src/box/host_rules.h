#pragma once
// Rules for the host names under which a box is known: trimming, ".local" names, private
// addresses, the ".local" name derived from a box's display name, and the checks that keep a
// host text from reshaping a URL. Pure functions; no state, no locks, no failures.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"  // eq_ignore_ascii_case, ascii_lower

namespace tavro::box {

struct BoxRecord;

// Unicode White_Space removed at both ends, then every trailing ".".
std::string trim_host(std::string_view s);
// Trimmed and ASCII-lowered, ends with ".local" (".local" alone counts, "local" does not).
bool is_local_name(std::string_view s);
// Trimmed text is exactly an IPv4 (no leading zeros) or IPv6 address in 127/8, 10/8,
// 172.16/12, 192.168/16, 169.254/16, ::1, fc00::/7 or fe80::/10.
bool is_private_ip(std::string_view s);
bool is_lan_host(std::string_view s);
// "Office (Tavro-Kitchen)" -> "tavro-kitchen.local"; a name that is a local name as itself.
std::optional<std::string> lan_name_from_box_name(const std::optional<std::string>& name);
// host, lan_host, public_host: as stored, not trimmed, not de-duplicated.
std::vector<std::string> box_host_candidates(const BoxRecord& r);
// Appends the trimmed text unless it is empty or already listed (ASCII case ignored).
void push_unique_host(std::vector<std::string>& list, std::string_view host);

// True for an IPv4 or IPv6 literal (IPv6 bare or in brackets) or a DNS name: dot-separated
// labels of 1 to 63 bytes made of letters, digits, "-", "_" or non-ASCII UTF-8, 253 bytes at
// most, one trailing dot allowed. Anything else ("a@b", "x/#", blanks, "%") never goes into
// a URL.
bool is_valid_host(std::string_view host);
bool is_ipv6_literal(std::string_view host);  // bare, without brackets
// The host as it goes into a URL's authority: a bare IPv6 literal in brackets; a text that
// is not a valid host with every byte percent-encoded, which every URL parser refuses as a
// host name, so the request fails to build ("builder error") instead of going elsewhere.
std::string url_host(std::string_view host);

}  // namespace tavro::box
