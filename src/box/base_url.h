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
#include "core/clock.h"

namespace tavro::box {

inline constexpr std::chrono::seconds kResolvedHostTtl{15};
inline constexpr std::chrono::milliseconds kHostProbeWait{1200};
inline constexpr const char* kDefaultBaseUrl = "http://127.0.0.1:3000";

// Never fails; no trailing "/". Without an active box: TAVRO_BOX_URL exactly as set (when
// valid UTF-8), else the default. May block up to 1.2 s per candidate probed.
std::string box_base_url();

// Empties the resolved-host cache and starts a new generation, so that a probe begun
// before this call cannot store its (possibly other box's) host afterwards.
void forget_resolved_host();

// Host names to probe, in order: local names, public names, private addresses; trimmed,
// de-duplicated ignoring ASCII case. Texts that are not host names are left out: they could
// neither be connected to nor go into a URL.
std::vector<std::string> probe_candidates(const BoxRecord& r);

// Connects to host:port with the 1.2 s connect time-out (first resolved address only) and
// closes at once; true when connected.
bool probe_tcp(const std::string& host, std::uint16_t port);

// Seams for tests: a connector in place of probe_tcp and a clock for cache ages. Empty members
// restore the real ones.
struct HostProbeSeams {
  std::function<bool(const std::string& host, std::uint16_t port)> connect;
  const Clock* clock = nullptr;  // not owned; must outlive its use
};
void set_host_probe_seams(HostProbeSeams seams);

}  // namespace tavro::box
