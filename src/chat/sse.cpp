/*
 * Turns single lines of a streamed answer into events, for two protocols. In the first, ChatSse
 * gathers a type and data over several lines and hands them out on an empty line, as views rather
 * than copies, so keep() must be called before the buffer behind a pending data line goes. In the
 * second, each line stands alone: completion_line strips the prefix, parses the rest and passes
 * the JSON to map_completion_chunk, which holds no state between calls.
 */
#include "chat/sse.h"

#include <array>

#include "core/strict_json.h"
#include "core/text.h"

namespace tavro::chat {

using nlohmann::json;

namespace {

constexpr std::string_view kEventPrefix = "event: ";
constexpr std::string_view kDataPrefix = "data: ";

// The strict parser bounds nesting and refuses trailing bytes, so a hostile line can neither
// exhaust the reader thread's stack nor smuggle a second value.
std::optional<json> parse(std::string_view text) {
  auto v = strict::parse_dynamic(text);
  if (!v) return std::nullopt;
  return std::move(v).value();
}

// Empty also when the key is missing or holds a non-string such as null, so callers need one test.
// The view points into `delta` and must not outlive it.
std::string_view non_empty_text(const json& delta, const char* key) {
  auto it = delta.find(key);
  if (it == delta.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

}  // namespace

namespace {

constexpr std::array<std::string_view, 9> kTypes = {"start",    "end",          "stream", "reasoning", "tool_start",
                                                    "tool_end", "tool_blocked", "done",   "error"};

// The name as one of kTypes (which outlive every event), or empty. Looked up by its length
// and first letter, then compared once: it is asked for every event of a stream.
std::string_view stream_event_type(std::string_view name) {
  // The bounds are the shortest and longest of kTypes ("end" and "tool_blocked"); they also keep
  // name[0] below off an empty name.
  if (name.size() < 3 || name.size() > 12) return {};
  // No two types share both length and first letter ("start" and "error" share only the length),
  // so the first hit settles it. A new type must keep this true.
  for (std::string_view t : kTypes)
    if (t.size() == name.size() && t[0] == name[0]) return name == t ? t : std::string_view();
  return {};
}

}  // namespace

bool is_stream_event_type(std::string_view name) { return !stream_event_type(name).empty(); }

std::optional<SseFields> ChatSse::frame(std::string_view line) {
  if (line.empty()) {
    const SseFields fields{type_, data_};
    type_ = {};
    data_ = {};
    // An unknown name was stored as an empty type, so its event is dropped here, with both fields
    // already cleared for the next one.
    if (fields.type.empty() || fields.data.empty()) return std::nullopt;
    return fields;
  }
  if (line.starts_with(kEventPrefix)) {
    type_ = stream_event_type(trim_white_space(line.substr(kEventPrefix.size())));
  } else if (line.starts_with(kDataPrefix)) {
    data_ = trim_white_space(line.substr(kDataPrefix.size()));
  }
  return std::nullopt;
}

void ChatSse::keep() {
  // Data kept by an earlier call already lies in kept_ and needs no second copy.
  if (data_.empty() || data_.data() == kept_.data()) return;
  kept_.assign(data_);
  data_ = kept_;
}

CompletionLine completion_line(std::string_view line) {
  CompletionLine out;
  if (!line.starts_with(kDataPrefix)) return out;
  std::string_view rest = trim_white_space(line.substr(kDataPrefix.size()));
  if (rest == "[DONE]") {
    out.done = true;
    return out;
  }
  if (std::optional<json> chunk = parse(rest)) out.events = map_completion_chunk(*chunk);
  return out;
}

std::vector<json> map_completion_chunk(const json& chunk) {
  std::vector<json> out;
  if (!chunk.is_object()) return out;
  // The key alone decides: a chunk with a tool notice, even a malformed one, never reaches its
  // choices.
  if (auto tool = chunk.find("tavro_tool"); tool != chunk.end()) {
    if (!tool->is_object()) return out;
    auto ev = tool->find("event");
    if (ev == tool->end() || !ev->is_string()) return out;
    const std::string& name = ev->get_ref<const std::string&>();
    if (name != "start" && name != "end") return out;
    json e = json::object();
    e["type"] = name == "start" ? "tool_start" : "tool_end";
    // Source and target keys; absent ones are skipped and values keep their JSON type.
    // {"event":"start","call_id":"c1"} gives {"type":"tool_start","tool_call_id":"c1"}.
    static constexpr std::array<std::pair<const char*, const char*>, 5> kCopy = {{
        {"call_id", "tool_call_id"},
        {"name", "tool_name"},
        {"duration_seconds", "duration_seconds"},
        {"detail", "detail"},
        {"sources", "sources"},
    }};
    for (auto [from, to] : kCopy)
      if (auto it = tool->find(from); it != tool->end()) e[to] = *it;
    out.push_back(std::move(e));
    return out;
  }
  auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array()) return out;
  for (const json& choice : *choices) {
    if (!choice.is_object()) continue;
    auto delta = choice.find("delta");
    if (delta == choice.end() || !delta->is_object()) continue;
    // A present "reasoning_content", even null, hides "reasoning".
    std::string_view reasoning = delta->contains("reasoning_content") ? non_empty_text(*delta, "reasoning_content")
                                                                      : non_empty_text(*delta, "reasoning");
    if (!reasoning.empty()) out.push_back({{"reasoning_content", reasoning}, {"type", "reasoning"}});
    std::string_view content = non_empty_text(*delta, "content");
    if (!content.empty()) out.push_back({{"content", content}, {"type", "stream"}});
  }
  return out;
}

}  // namespace tavro::chat
