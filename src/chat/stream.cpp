#include "chat/stream.h"

#include <fmt/format.h>

#include <thread>

#include "box/base_url.h"
#include "box/box_http.h"
#include "chat/event_json.h"
#include "chat/sse.h"
#include "core/json_write.h"
#include "core/text.h"
#include "http/read_ahead.h"
#include "http/status.h"

namespace tavro::chat {

using nlohmann::json;

namespace {

// One event for the page, waiting while the page is behind. False when the page took nothing
// for so long that its channel gave up: the stream must end. Any other failure drops the
// event and the reader goes on. A stream whose session has ended sends nothing: the end closes
// its channel (StreamRegistry::end_sessions_before), which decides under its own lock whether
// an event still goes, so no end falls between that look and the hand-over.
bool deliver(const StreamJob& job, std::string text) noexcept {
  try {
    return !job.channel || job.channel->send(std::move(text)) != Channel::Sent::Stalled;
  } catch (...) {
    return true;
  }
}

// The stream's last word: queued at once, even when the page is behind (and, as any event,
// dropped once its session has ended).
void say_last(const StreamJob& job, const json& event) noexcept {
  try {
    if (job.channel) job.channel->send_last(json_text(event));
  } catch (...) {
  }
}

// A stopped stream's last word: "done", except for incognito streams, which end silently.
void say_stopped(const StreamJob& job, bool& said_last_word) {
  if (job.kind != StreamKind::Incognito) say_last(job, json{{"type", "done"}});
  said_last_word = true;
}

// The page stopped taking events: the stream ends with an error the page finds when it
// catches up.
void say_page_stalled(const StreamJob& job, bool& said_last_word) {
  say_last(job, interrupted_event("the page took no events for too long"));
  said_last_word = true;
}

bool is_terminal(std::string_view type) { return type == "end" || type == "done" || type == "error"; }

// Why a read ended, for "Stream interrupted: ...".
std::string reason_of(const http::Error& e) { return e.cause.empty() ? e.text : e.cause; }

void read_chat_events(StreamJob& job, http::ReadAheadLines& lines, bool& said_last_word);
void read_completion_chunks(StreamJob& job, http::ReadAheadLines& lines, bool& said_last_word);

void read_answer(StreamJob& job, bool& said_last_word) {
  http::Request request;
  request.method = "POST";
  request.url = job.url;
  request.bearer = job.access_token;
  request.headers.emplace_back("Accept", "text/event-stream");
  if (job.kind == StreamKind::Incognito) {
    request.headers.emplace_back("X-Tavro-Incognito", "1");
    if (job.search) request.headers.emplace_back("X-Tavro-Search", "1");
  }
  request.body = http::JsonBody{json_text(job.body)};
  request.timeout = job.registry->timeout();
  request.cancel = job.cancel->transfer();

  auto response = job.client.send(std::move(request));
  if (!response) {
    if (job.cancel->load()) return say_stopped(job, said_last_word);
    say_last(job, transport_error_event(response.error().display()));
    said_last_word = true;
    return;
  }
  if (!response->success()) {
    auto text = response->message_text();
    if (job.cancel->load()) return say_stopped(job, said_last_word);
    std::string body = text ? std::move(text).value() : std::string();
    say_last(job, status_error_event(response->status(), body));
    said_last_word = true;
    return;
  }

  // The network is read on a thread of its own while this one frames the events.
  http::ReadAheadLines lines(std::move(response).value(), job.registry->timeout());
  if (job.kind == StreamKind::Chat)
    read_chat_events(job, lines, said_last_word);
  else
    read_completion_chunks(job, lines, said_last_word);
}

// How a read of the answer's lines ends the stream, when it does: the end of the body (silent
// after a stop, else the page still needs an ending), a stop, or a failure. True when the
// stream is over.
template <typename Read>
bool ends_stream(StreamJob& job, const Read& read, bool& said_last_word) {
  const bool stopped = job.cancel->load();
  if (read && !read->has_value()) {
    if (stopped)
      said_last_word = true;
    else if (!said_last_word) {
      say_last(job, interrupted_event("the box ended the answer before it was complete"));
      said_last_word = true;
    }
    return true;
  }
  if (stopped) {
    say_stopped(job, said_last_word);
    return true;
  }
  if (!read) {
    if (!said_last_word) say_last(job, interrupted_event(reason_of(read.error())));
    said_last_word = true;
    return true;
  }
  return false;
}

// Named events, framed and written as their lines come, taken as many as arrived together.
void read_chat_events(StreamJob& job, http::ReadAheadLines& lines, bool& said_last_word) {
  ChatSse sse;
  EventWriter writer;
  for (;;) {
    auto read = lines.next_lines();
    if (ends_stream(job, read, said_last_word)) return;
    const http::ReadAheadLines::Lines& got = **read;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::optional<SseFields> event = sse.frame(got[i]);
      if (!event) continue;
      std::optional<std::string> text = writer.write(event->data, event->type);
      if (!text) continue;
      if (job.cancel->load()) {
        // Stopped while these lines were read: nothing more of the answer goes out.
        say_stopped(job, said_last_word);
        return;
      }
      if (is_terminal(event->type)) said_last_word = true;
      if (!deliver(job, std::move(*text))) return say_page_stalled(job, said_last_word);
    }
    sse.keep();  // a pending event's data outlives these lines
  }
}

// Completion chunks, one "data: " line each.
void read_completion_chunks(StreamJob& job, http::ReadAheadLines& lines, bool& said_last_word) {
  for (;;) {
    auto line = lines.next_line();
    if (ends_stream(job, line, said_last_word)) return;
    CompletionLine c = completion_line(**line);
    for (const json& event : c.events)
      if (!deliver(job, json_text(event))) return say_page_stalled(job, said_last_word);
    if (c.done) {
      say_last(job, json{{"type", "done"}});
      said_last_word = true;
      return;
    }
  }
}

Result<std::string, CommandError> start(box::BoxStore& store, const std::shared_ptr<StreamRegistry>& registry,
                                        StreamKind kind, std::string path, json body, bool search, EventSink on_event,
                                        const StartHold& hold = {}) {
  // The stream belongs to the session the page asked in, and carries its token or none.
  const std::shared_ptr<box::SessionLink> link = store.session().lock();
  std::optional<std::uint64_t> session;
  if (link) session = box::AskedInSession::current().value_or(link->session_serial());
  const box::AskedInSession asked(session);
  TAVRO_TRY(std::string token, box::bearer_token(store));
  if (hold.before_listing) hold.before_listing();
  std::string id = new_stream_id();
  CancelFlag flag = registry->register_stream(id, on_event, session);
  if (session && link->session_serial() != *session) {
    // The session ended before the stream was listed, so its end could not stop it.
    registry->end_sessions_before(link->session_serial());
    return err(CommandError::auth_required());
  }
  std::string url = box::box_base_url(store) + path;
  auto client = box::box_client(store);
  if (!client) {
    // Its id never reaches the page, so nobody else could remove the entry.
    registry->unregister_stream(id);
    return err(std::move(client).error());
  }
  StreamJob job{
      std::move(url),  std::move(token), id,  std::move(client).value(), std::move(body), std::move(on_event), registry,
      std::move(flag), search,           kind};
  try {
    std::thread(read_stream, std::move(job)).detach();
  } catch (const std::exception& e) {
    registry->unregister_stream(id);
    return err(CommandError::internal(fmt::format("Background task failed: {}", e.what())));
  }
  return id;
}

}  // namespace

json transport_error_event(std::string_view client_text) {
  return {{"error", fmt::format("Request failed: {}", client_text)}, {"error_code", "transport"}, {"type", "error"}};
}

json status_error_event(std::uint16_t status, std::string_view body) {
  return {{"error", fmt::format("HTTP {} {}: {}", status, http::reason_phrase(status), body)},
          {"error_code", "upstream_error"},
          {"type", "error"}};
}

json interrupted_event(std::string_view reason) {
  return {{"error", fmt::format("Stream interrupted: {}", reason)}, {"error_code", "transport"}, {"type", "error"}};
}

void read_stream(StreamJob job) noexcept {
  bool said_last_word = false;
  try {
    read_answer(job, said_last_word);
  } catch (...) {
    if (!said_last_word && !job.cancel->load()) say_last(job, interrupted_event("internal error"));
  }
  try {
    job.registry->unregister_stream(job.stream_id);
  } catch (...) {
  }
}

json chat_stream_body(const ChatMessage& m) {
  json body = {{"content", m.content}};
  if (m.enable_search) body["enable_search"] = *m.enable_search;
  if (m.enable_reasoning) body["enable_reasoning"] = *m.enable_reasoning;
  if (m.model_id) body["model_id"] = *m.model_id;
  if (m.attachment_ids) body["attachment_ids"] = *m.attachment_ids;
  if (m.time_zone) body["time_zone"] = *m.time_zone;
  return body;
}

json incognito_stream_body(const std::vector<IncognitoMessage>& messages, const std::optional<std::string>& model_id) {
  json list = json::array();
  for (const auto& m : messages) list.push_back({{"content", m.content}, {"role", m.role}});
  json body = {{"messages", std::move(list)}, {"stream", true}};
  if (model_id) body["model"] = *model_id;
  return body;
}

json playground_stream_body(json body) {
  if (body.is_object()) body["stream"] = true;
  return body;
}

Result<std::string, CommandError> chat_stream_start(box::BoxStore& store,
                                                    const std::shared_ptr<StreamRegistry>& registry,
                                                    const ChatMessage& message, EventSink on_event,
                                                    const StartHold& hold) {
  return start(store, registry, StreamKind::Chat,
               fmt::format("/v1/chat/threads/{}/messages", encode_path_segment(message.thread_id)),
               chat_stream_body(message), false, std::move(on_event), hold);
}

Result<std::string, CommandError> incognito_stream_start(box::BoxStore& store,
                                                         const std::shared_ptr<StreamRegistry>& registry,
                                                         const std::vector<IncognitoMessage>& messages,
                                                         const std::optional<std::string>& model_id,
                                                         std::optional<bool> enable_search, EventSink on_event) {
  return start(store, registry, StreamKind::Incognito, "/v1/chat/completions",
               incognito_stream_body(messages, model_id), enable_search.value_or(false), std::move(on_event));
}

Result<std::string, CommandError> playground_stream_start(box::BoxStore& store,
                                                          const std::shared_ptr<StreamRegistry>& registry, json body,
                                                          EventSink on_event) {
  return start(store, registry, StreamKind::Playground, "/v1/chat/completions", playground_stream_body(std::move(body)),
               false, std::move(on_event));
}

}  // namespace tavro::chat
