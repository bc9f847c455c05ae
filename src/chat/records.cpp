#include "chat/records.h"

#include "core/json_write.h"

namespace tavro::chat {

namespace {

using strict::Object;
using strict::Value;

// An optional field that the array form may leave off at the end (absent or null: none).
template <class F>
auto trailing_opt(Object& o, std::string_view key, F read) {
  using T = strict::detail::ValueResult<F>;
  return o.field_or(key, std::optional<T>{}, [&](Value& v) { return v.optional(read); });
}

ThreadView read_thread(Object& o) {
  ThreadView t;
  t.id = o.text("id");
  t.user_id = o.text("user_id");
  t.organization_id = o.opt_text("organization_id");
  t.name = o.opt_text("name");
  t.summary = o.opt_text("summary");
  t.tags = o.text_list("tags");
  t.metadata = o.any("metadata");
  t.space_id = o.opt_text("space_id");
  t.summary_updated_at = o.opt_text("summary_updated_at");
  t.created_at = o.text("created_at");
  t.updated_at = o.text("updated_at");
  t.pinned = o.boolean_or("pinned", false);
  return t;
}

SearchSourceView read_source(Object& o) {
  SearchSourceView s;
  s.url = o.text("url");
  s.title = o.text("title");
  s.index = trailing_opt(o, "index", [](Value& v) { return v.i64(); });
  return s;
}

ToolActivityView read_tool(Object& o) {
  ToolActivityView t;
  t.call_id = o.text("call_id");
  t.name = o.text("name");
  t.duration_seconds = trailing_opt(o, "duration_seconds", [](Value& v) { return v.f64(); });
  t.blocked = trailing_opt(o, "blocked", [](Value& v) { return v.boolean(); });
  t.sources =
      trailing_opt(o, "sources", [](Value& v) { return v.list(strict::record("SearchSourceView", read_source)); });
  t.detail = trailing_opt(o, "detail", [](Value& v) { return v.text(); });
  t.content_offset = trailing_opt(o, "content_offset", [](Value& v) { return v.u64(); });
  return t;
}

MessageView read_message(Object& o) {
  MessageView m;
  m.id = o.text("id");
  m.thread_id = o.text("thread_id");
  m.index = o.i64("index");
  m.role = o.text("role");
  m.content = o.text("content");
  m.reasoning_content = o.opt_text("reasoning_content");
  m.model_id = o.opt_text("model_id");
  m.is_streaming = o.boolean("is_streaming");
  m.streaming_status = o.opt_text("streaming_status");
  m.feedback = o.opt_text("feedback");
  m.attachment_ids = o.text_list("attachment_ids");
  m.tool_activity = o.record_list_or("tool_activity", "ToolActivityView", read_tool);
  m.created_at = o.text("created_at");
  return m;
}

}  // namespace

Result<ThreadPage, std::string> decode_thread_page(std::string_view body) {
  return strict::decode(body, "ThreadPage", [](Object& o) {
    ThreadPage p;
    p.data = o.record_list("data", "ThreadView", read_thread);
    p.next_cursor = o.opt_text("next_cursor");
    return p;
  });
}

Result<ThreadView, std::string> decode_thread_envelope(std::string_view body) {
  // The thread envelope, alone among the envelopes, may also come as [thread].
  return strict::decode_wrapped(body, strict::record("ThreadView", read_thread), strict::Form::ObjectOrArray);
}

Result<MessagePage, std::string> decode_message_page(std::string_view body) {
  return strict::decode(body, "MessagePage", [](Object& o) {
    MessagePage p;
    p.data = o.record_list("data", "MessageView", read_message);
    p.next_cursor = o.opt_text("next_cursor");
    return p;
  });
}

Result<ChatCapabilities, std::string> decode_capabilities(std::string_view body) {
  return strict::decode_wrapped(body, strict::record("ChatCapabilities", [](Object& o) {
                                  ChatCapabilities c;
                                  c.training = o.boolean_or("training", false);
                                  c.adapters = o.boolean_or("adapters", false);
                                  c.reasoning = o.boolean_or("reasoning", false);
                                  c.search = o.boolean_or("search", false);
                                  return c;
                                }));
}

void write_record(RecordWriter& w, const ThreadView& v) {
  w.add("id", v.id)
      .add("user_id", v.user_id)
      .add("organization_id", v.organization_id)
      .add("name", v.name)
      .add("summary", v.summary)
      .add("tags", v.tags)
      .add("metadata", v.metadata)
      .add("space_id", v.space_id)
      .add("summary_updated_at", v.summary_updated_at)
      .add("created_at", v.created_at)
      .add("updated_at", v.updated_at)
      .add("pinned", v.pinned);
}

void write_record(RecordWriter& w, const ThreadPage& v) { w.add("data", v.data).add("next_cursor", v.next_cursor); }

nlohmann::ordered_json to_json(const SearchSourceView& v) {
  return RecordWriter().add("url", v.url).add("title", v.title).add("index", v.index).take();
}

void write_record(RecordWriter& w, const ToolActivityView& v) {
  w.add("call_id", v.call_id)
      .add("name", v.name)
      .add("duration_seconds", v.duration_seconds)
      .add("blocked", v.blocked)
      .add("sources", v.sources)
      .add("detail", v.detail)
      .add("content_offset", v.content_offset);
}

void write_record(RecordWriter& w, const MessageView& v) {
  w.add("id", v.id)
      .add("thread_id", v.thread_id)
      .add("index", v.index)
      .add("role", v.role)
      .add("content", v.content)
      .add("reasoning_content", v.reasoning_content)
      .add("model_id", v.model_id)
      .add("is_streaming", v.is_streaming)
      .add("streaming_status", v.streaming_status)
      .add("feedback", v.feedback)
      .add("attachment_ids", v.attachment_ids)
      .add("tool_activity", v.tool_activity)
      .add("created_at", v.created_at);
}

void write_record(RecordWriter& w, const MessagePage& v) { w.add("data", v.data).add("next_cursor", v.next_cursor); }

nlohmann::ordered_json to_json(const ChatCapabilities& v) {
  return RecordWriter()
      .add("training", v.training)
      .add("adapters", v.adapters)
      .add("reasoning", v.reasoning)
      .add("search", v.search)
      .take();
}

}  // namespace tavro::chat
