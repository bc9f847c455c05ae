#pragma once
// The text of one chat stream event: the box's data object with "type" set to the event's
// name, written compact with the keys of every object in byte order, a repeated key keeping
// its last value, and texts escaped as the dynamic JSON writer escapes them. The data must be
// one JSON object under the strict rules (no byte-order mark, nothing after it, valid UTF-8,
// at most 127 levels of nesting); anything else gives no event.
//
//   EventWriter w;                                            // one per stream, reused
//   w.write(R"({"message_id":"m1","content":"Hi"})", "stream")
//     -> R"({"content":"Hi","message_id":"m1","type":"stream"})"
//
// Most events are written in one pass straight from the data text (keys reordered in place
// when the box writes them in another order); numbers with a fraction or an exponent, escaped
// keys, very deep data and every fault go through the general path (parsed into a dynamic
// value, then written), which decides them with the same result.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::chat {

class EventWriter {
 public:
  std::optional<std::string> write(std::string_view data, std::string_view type);

  // The one-pass writer alone: false when it leaves the data to the general path (`out` is
  // then unspecified). Exposed for the tests that hold both paths to the same answers.
  bool write_fast(std::string_view data, std::string_view type, std::string& out);

 private:
  struct Scan;
  struct Member {
    std::string_view key;
    std::uint32_t begin;  // offsets of the member's text ("key":value) in the output
    std::uint32_t end;
    std::uint32_t seq;  // position in the object, so a repeated key keeps its last value
  };
  std::vector<Member> members_;  // a stack: the members of every open object
  std::string scratch_;          // an object's members while they are put in order
};

// The general path alone: the data parsed strictly into a dynamic value, "type" set, written.
std::optional<std::string> event_text_general(std::string_view data, std::string_view type);

}  // namespace tavro::chat
