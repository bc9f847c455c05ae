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

#include "core/record_fields.h"
#include "core/result.h"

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

// The field tables: key order, rules and defaults of each record, for its reader and writer.
// Every chat record may also come in array form.
using fields::to_json;

constexpr auto describe(std::type_identity<ThreadView>) {
  using namespace fields;
  using V = ThreadView;
  return table<V>("ThreadView", strict::Form::ObjectOrArray, required("id", &V::id), required("user_id", &V::user_id),
                  nullable("organization_id", &V::organization_id), nullable("name", &V::name),
                  nullable("summary", &V::summary), required("tags", &V::tags), required("metadata", &V::metadata),
                  nullable("space_id", &V::space_id), nullable("summary_updated_at", &V::summary_updated_at),
                  required("created_at", &V::created_at), required("updated_at", &V::updated_at),
                  optional("pinned", &V::pinned));
}

constexpr auto describe(std::type_identity<ThreadPage>) {
  using namespace fields;
  using V = ThreadPage;
  return table<V>("ThreadPage", strict::Form::ObjectOrArray, required("data", &V::data),
                  nullable("next_cursor", &V::next_cursor));
}

constexpr auto describe(std::type_identity<SearchSourceView>) {
  using namespace fields;
  using V = SearchSourceView;
  return table<V>("SearchSourceView", strict::Form::ObjectOrArray, required("url", &V::url),
                  required("title", &V::title), nullable_optional("index", &V::index));
}

constexpr auto describe(std::type_identity<ToolActivityView>) {
  using namespace fields;
  using V = ToolActivityView;
  return table<V>("ToolActivityView", strict::Form::ObjectOrArray, required("call_id", &V::call_id),
                  required("name", &V::name), nullable_optional("duration_seconds", &V::duration_seconds),
                  nullable_optional("blocked", &V::blocked), nullable_optional("sources", &V::sources),
                  nullable_optional("detail", &V::detail), nullable_optional("content_offset", &V::content_offset));
}

constexpr auto describe(std::type_identity<MessageView>) {
  using namespace fields;
  using V = MessageView;
  return table<V>("MessageView", strict::Form::ObjectOrArray, required("id", &V::id),
                  required("thread_id", &V::thread_id), required("index", &V::index), required("role", &V::role),
                  required("content", &V::content), nullable("reasoning_content", &V::reasoning_content),
                  nullable("model_id", &V::model_id), required("is_streaming", &V::is_streaming),
                  nullable("streaming_status", &V::streaming_status), nullable("feedback", &V::feedback),
                  required("attachment_ids", &V::attachment_ids), optional("tool_activity", &V::tool_activity),
                  required("created_at", &V::created_at));
}

constexpr auto describe(std::type_identity<MessagePage>) {
  using namespace fields;
  using V = MessagePage;
  return table<V>("MessagePage", strict::Form::ObjectOrArray, required("data", &V::data),
                  nullable("next_cursor", &V::next_cursor));
}

constexpr auto describe(std::type_identity<ChatCapabilities>) {
  using namespace fields;
  using V = ChatCapabilities;
  return table<V>("ChatCapabilities", strict::Form::ObjectOrArray, optional("training", &V::training),
                  optional("adapters", &V::adapters), optional("reasoning", &V::reasoning),
                  optional("search", &V::search));
}

}  // namespace tavro::chat
