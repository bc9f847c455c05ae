#pragma once
// TCP connect bounded by a deadline: the socket is non-blocking and poll()ed, so a silent
// host costs at most the time left, never the kernel's two-minute connect time-out.
#include <chrono>
#include <cstdint>
#include <string>

#include "core/result.h"
#include "core/unique_handle.h"

namespace tavro::box {

using Deadline = std::chrono::steady_clock::time_point;

// Milliseconds left until the deadline, for poll() (0 when past).
int ms_until(Deadline deadline);

// Resolves host (an IPv6 literal may be bracketed) with the system resolver and connects to
// its addresses in turn (or to the first alone) before the deadline. The socket stays
// non-blocking. Errors carry the resolver's or the socket's reason.
Result<UniqueFd> tcp_connect(const std::string& host, std::uint16_t port, Deadline deadline,
                             bool first_address_only = false);

}  // namespace tavro::box
