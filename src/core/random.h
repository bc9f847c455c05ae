#pragma once
// Random values from the system's source (the kernel's getrandom), the one source here. If
// that source ever fails the process ends with a message: a guessable id or file name is
// never handed out.
//
//   uuid_v4()       // "1b4e28ba-2fa1-41d2-883f-0016d3cca427"
//   random_hex(8)   // 16 hex digits, for temporary file names
#include <cstddef>
#include <span>
#include <string>

#include "core/result.h"

namespace tavro {

void random_bytes(std::span<unsigned char> out);
// The same for a caller that answers the failure itself (keys, nonces): nothing, or the
// errno of the source's failure.
Result<void, int> try_random_bytes(std::span<unsigned char> out);
// `bytes` random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);
// A version-4 UUID, hyphenated lower-case hex (36 characters).
std::string uuid_v4();

}  // namespace tavro
