#pragma once
// Operations that change the box store: making a box active (merging with the active box
// when it is the same box, signing out when it is another), forgetting a recent box and
// clearing the active box.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "box/box_record.h"

namespace tavro::box {

inline constexpr size_t kMaxRecents = 5;

// Same pin (ASCII case ignored), or a shared host name with an equal port.
bool same_box(const BoxRecord& a, const BoxRecord& b);
// New record's host/port/scheme; name, pin and public host from the new one when present;
// a ".local" LAN name survives a new LAN name that is not one. A result whose scheme is
// "http" carries no pin: a box must never show as pinned while its calls go out in clear.
BoxRecord merge_box_records(const BoxRecord& old_rec, const BoxRecord& new_rec);
// Builds a record from what the user entered, deriving its LAN and public host names.
BoxRecord new_box_record(std::optional<std::string> name, std::string_view host, std::uint16_t port,
                         std::string scheme, std::optional<std::string> fingerprint,
                         const std::optional<std::string>& public_host);

// Makes the record the active box and answers the record as saved. Another box than the
// active one ends the session first (through the session hooks).
BoxRecord save_box_record(BoxRecord r);
// Writes box.json and the recents (the record first, at most five) and refreshes the caches.
void persist_box_record(BoxRecord r);

// Removes every recent with that port and a host name equal to `host` (ASCII case ignored)
// and answers the remaining recents.
std::vector<BoxRecord> forget_recent_box(const std::string& host, std::uint16_t port);
// Ends the session, forgets the resolved host, removes box.json and empties its cache.
void clear_active_box();

}  // namespace tavro::box
