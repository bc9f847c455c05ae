#pragma once
// The base URL of box calls: the active box's scheme, the first of its host names that
// accepts a TCP connection, and its port. The chosen host is cached for 15 seconds unless it
// is a private address; every save, clear and transport failure forgets it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "box/box_record.h"
#include "box/box_store.h"

namespace tavro::box {

inline constexpr std::chrono::seconds kResolvedHostTtl{15};
inline constexpr std::chrono::milliseconds kHostProbeWait{1200};
inline constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:3000";

// Never fails; no trailing "/". Without an active box: TAVRO_BOX_URL exactly as set (when
// valid UTF-8), else the default. May block up to 1.2 s per candidate probed (with the
// store's connector).
std::string box_base_url(BoxStore& store);

// Host names to probe, in order: local names, public names, private addresses; trimmed,
// de-duplicated ignoring ASCII case. Texts that are not host names are left out: they could
// neither be connected to nor go into a URL.
std::vector<std::string> probe_candidates(const BoxRecord& r);

// Connects to host:port with the 1.2 s connect time-out (first resolved address only) and
// closes at once; true when connected.
bool probe_tcp(const std::string& host, std::uint16_t port);

}  // namespace tavro::box
