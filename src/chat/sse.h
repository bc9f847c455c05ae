#pragma once
// The two line protocols of the box's streamed answers, as pure functions over one line at a
// time (the HTTP client splits lines: LF, one CR before it removed, UTF-8 checked).
//
// Chat threads speak named server-sent events, framed here and written by an EventWriter:
//   ChatSse sse;
//   sse.frame("event: stream");             // -> nullopt
//   sse.frame("data: {\"content\":\"Hi\"}"); // -> nullopt
//   sse.frame("");                          // -> {"stream", R"({"content":"Hi"})"}
//   writer.write(data, type)                // -> R"({"content":"Hi","type":"stream"})"
//
// Completion streams (incognito, playground) carry one chunk per "data: " line:
//   completion_line("data: [DONE]")  -> {.done = true}
//   completion_line("data: {\"choices\":[{\"delta\":{\"content\":\"Hi\"}}]}")
//                                    -> {.events = {{"content":"Hi","type":"stream"}}}
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavro::chat {

// "start", "end", "stream", "reasoning", "tool_start", "tool_end", "tool_blocked", "done",
// "error", byte for byte.
bool is_stream_event_type(std::string_view name);

// An event as framed, before its text is written: its type (one of the names above) and its
// data as the box sent it.
struct SseFields {
  std::string_view type;
  std::string_view data;
};

// One chat stream's pending event name and data, between two empty lines.
class ChatSse {
 public:
  // The fields of the event that this line dispatches, if any. "event: " and "data: " (with
  // the space) set the pending name and data, trimmed of Unicode white space; a later data
  // line replaces an earlier one. An empty line dispatches when both are set and the name is a
  // stream event type, then clears both; the data gives an event when it is one JSON object
  // (EventWriter sets its "type" to the name). Every other line is ignored. The data is a
  // view into the line that set it, or into this reader after keep(); it stays valid until
  // the next keep().
  std::optional<SseFields> frame(std::string_view line);
  // Copies pending data into this reader, before the line it is a view into goes.
  void keep();

 private:
  std::string_view type_;  // the pending name as one of the names above; empty for any other
  std::string_view data_;  // the pending data: a view into its line, or into kept_
  std::string kept_;
};

struct CompletionLine {
  bool done = false;                   // "data: [DONE]": the stream's end marker
  std::vector<nlohmann::json> events;  // map_completion_chunk of the line's chunk
};

// One line of a completion stream: only "data: " lines count; the rest, trimmed, is the end
// marker "[DONE]" or a JSON chunk (a line that is not JSON gives nothing).
CompletionLine completion_line(std::string_view line);

// The stream events of one completion chunk: a "tavro_tool" notice ("tool_start" /
// "tool_end") or, per choice, a "reasoning" event then a "stream" event.
std::vector<nlohmann::json> map_completion_chunk(const nlohmann::json& chunk);

}  // namespace tavro::chat
