#pragma once
// The chat records read from the box and answered to the page, each with its strict reader
// (unknown keys skipped, known keys once, array form accepted) and its writer (keys in the
// order below, every key always written).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "core/strict_json.h"

namespace tavro::chat {

struct ThreadView {
  std::string id;
  std::string user_id;
  std::optional<std::string> organization_id;
  std::optional<std::string> name;
  std::optional<std::string> summary;
  std::vector<std::string> tags;
  JsonText metadata{"null"};  // any value, null included, as written for the page (keys in byte order)
  std::optional<std::string> space_id;
  std::optional<std::string> summary_updated_at;
  std::string created_at;
  std::string updated_at;
  bool pinned = false;
};

struct ThreadPage {
  std::vector<ThreadView> data;
  std::optional<std::string> next_cursor;
};

struct SearchSourceView {
  std::string url;
  std::string title;
  std::optional<std::int64_t> index;
};

struct ToolActivityView {
  std::string call_id;
  std::string name;
  std::optional<double> duration_seconds;  // written with a fraction: 2 -> 2.0
  std::optional<bool> blocked;
  std::optional<std::vector<SearchSourceView>> sources;  // null and [] differ
  std::optional<std::string> detail;
  std::optional<std::uint64_t> content_offset;
};

struct MessageView {
  std::string id;
  std::string thread_id;
  std::int64_t index = 0;
  std::string role;
  std::string content;
  std::optional<std::string> reasoning_content;
  std::optional<std::string> model_id;
  bool is_streaming = false;
  std::optional<std::string> streaming_status;
  std::optional<std::string> feedback;
  std::vector<std::string> attachment_ids;
  std::vector<ToolActivityView> tool_activity;
  std::string created_at;
};

struct MessagePage {
  std::vector<MessageView> data;
  std::optional<std::string> next_cursor;
};

struct ChatCapabilities {
  bool training = false;
  bool adapters = false;
  bool reasoning = false;
  bool search = false;
};

// Strict decoders of whole answer bodies; the error text is the decoder's (callers answer
// "Failed to parse response: error decoding response body" instead).
Result<ThreadPage, std::string> decode_thread_page(std::string_view body);
Result<ThreadView, std::string> decode_thread_envelope(std::string_view body);  // {"data": thread}
Result<MessagePage, std::string> decode_message_page(std::string_view body);
Result<ChatCapabilities, std::string> decode_capabilities(std::string_view body);  // {"data": caps}

nlohmann::ordered_json to_json(const ThreadView& v);
nlohmann::ordered_json to_json(const ThreadPage& v);
nlohmann::ordered_json to_json(const SearchSourceView& v);
nlohmann::ordered_json to_json(const ToolActivityView& v);
nlohmann::ordered_json to_json(const MessageView& v);
nlohmann::ordered_json to_json(const MessagePage& v);
nlohmann::ordered_json to_json(const ChatCapabilities& v);

}  // namespace tavro::chat
