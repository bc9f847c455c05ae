#pragma once
// Byte arrays (files) in a page message, taken out before the message is parsed into a DOM:
// a 20 MiB file is 75 MB of number list, which the generic parser turns into gigabytes.
//
//   auto lifted = lift_byte_arrays(R"({"cmd":"x","args":{"bytes":[1,2,...],"id":"a"}})");
//   // lifted.message: {"cmd":"x","args":{"bytes":null,"id":"a"}}
//   // lifted.bytes:   {"bytes": "\x01\x02..."}
// ArgReader then answers the lifted keys from `bytes` exactly as if they were still there.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::ipc {

using ByteArgs = std::map<std::string, std::string, std::less<>>;

struct LiftedMessage {
  std::string message;  // the message with each lifted array replaced by null
  ByteArgs bytes;
};

// Arrays shorter than this stay in the message.
inline constexpr std::size_t kLiftMinText = 4096;

// Lifts each member of the top-level "args" object whose value is an array of integers
// 0..255 written in at least kLiftMinText bytes. Repeated keys resolve as the parser resolves
// them, the last one winning: a repeated "args" gives only the last one's bytes (none when it
// has none), a repeated member of it only its last value's. nullopt when there is nothing to
// lift (or the message is not of that shape: the parser will then say why).
std::optional<LiftedMessage> lift_byte_arrays(std::string_view message);

}  // namespace tavro::ipc
