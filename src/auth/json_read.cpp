/*
 * Parses JSON with a callback that watches for repeated keys, which nlohmann would otherwise
 * accept, and offers typed reads that answer null or none instead of throwing.
 */
#include "auth/json_read.h"

#include <set>
#include <string>
#include <vector>

namespace tavro::auth {

using nlohmann::json;

std::optional<json> parse_strict(std::string_view text) {
  // One set of keys per open object; a repeated key marks the document as refused.
  std::vector<std::set<std::string>> open;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int /*depth*/, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start:
        open.emplace_back();
        break;
      case json::parse_event_t::key:
        // insert reports false for a key already in the innermost open object. {"a":1,"a":2} is
        // refused, while {"a":{"a":1}} passes because the inner object has its own set.
        if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      case json::parse_event_t::object_end:
        if (!open.empty()) open.pop_back();
        break;
      default:
        break;
    }
    // Returning false would only drop the value from the result, so refusal waits for the flag
    // after parsing.
    return true;
  };
  json doc = json::parse(text.begin(), text.end(), cb, /*allow_exceptions=*/false);
  if (doc.is_discarded() || duplicate) return std::nullopt;
  return doc;
}

// The pointer refers into `obj` and is valid only while that value lives unchanged.
const json* member(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json& obj, std::string_view key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> as_u64(const json& v) {
  if (!v.is_number_unsigned()) return std::nullopt;
  return v.get<std::uint64_t>();
}

}  // namespace tavro::auth
