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

// A last word for the page: queued at once, even when the page is behind, and kept by a stop's
// cut (as any event, dropped once its session has ended).
void say_last(const StreamJob& job, std::string text) noexcept {
  try {
    if (job.channel) job.channel->send_last(std::move(text));
  } catch (...) {
  }
}

json done_event() { return {{"type", "done"}}; }

json page_stalled_event() { return interrupted_event("the page took no events for too long"); }

// The stream's one last word, said when its reader is over, however the answer ended (its own
// ending, the end of the body, a failure, a stop, an exception in the reader): nothing when the
// box's own ending went to the page; after a stop "done", or nothing for an incognito stream;
// else `ending`, how the reader saw the stream end (none: the reader threw).
void say_last_word(const StreamJob& job, bool box_ended, const std::optional<json>& ending) noexcept {
  if (box_ended) return;
  try {
    if (job.cancel->load()) {
      if (job.kind != StreamKind::Incognito) say_last(job, json_text(done_event()));
    } else {
      say_last(job, json_text(ending ? *ending : interrupted_event("internal error")));
    }
  } catch (...) {
  }
}

bool is_terminal(std::string_view type) { return type == "end" || type == "done" || type == "error"; }

// Why a read ended, for "Stream interrupted: ...".
std::string reason_of(const http::Error& e) { return e.cause.empty() ? e.text : e.cause; }

// How a read of the answer's lines ends the stream, when it does: a failure, the end of the
// body (an interruption unless the box's own ending came first) or a stop.
template <typename Read>
std::optional<json> ending_of(const StreamJob& job, const Read& read) {
  if (!read) return interrupted_event(reason_of(read.error()));
  if (!read->has_value()) return interrupted_event("the box ended the answer before it was complete");
  if (job.cancel->load()) return done_event();
  return std::nullopt;
}

// Named events, framed and written as their lines come, taken as many as arrived together.
json read_chat_events(StreamJob& job, http::ReadAheadLines& lines, bool& box_ended) {
  ChatSse sse;
  EventWriter writer;
  for (;;) {
    auto read = lines.next_lines();
    if (auto ending = ending_of(job, read)) return std::move(*ending);
    const http::ReadAheadLines::Lines& got = **read;
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::optional<SseFields> event = sse.frame(got[i]);
      if (!event) continue;
      std::optional<std::string> text = writer.write(event->data, event->type);
      if (!text) continue;
      // Stopped while these lines were read: nothing more of the answer goes out.
      if (job.cancel->load()) return done_event();
      if (is_terminal(event->type)) {
        box_ended = true;
        say_last(job, std::move(*text));
      } else if (!deliver(job, std::move(*text))) {
        return page_stalled_event();
      }
    }
    sse.keep();  // a pending event's data outlives these lines
  }
}

// Completion chunks, one "data: " line each, until "[DONE]".
json read_completion_chunks(StreamJob& job, http::ReadAheadLines& lines) {
  for (;;) {
    auto line = lines.next_line();
    if (auto ending = ending_of(job, line)) return std::move(*ending);
    CompletionLine c = completion_line(**line);
    for (const json& event : c.events) {
      if (job.cancel->load()) return done_event();
      if (!deliver(job, json_text(event))) return page_stalled_event();
    }
    if (c.done) return done_event();
  }
}

// Reads the answer to its end; how the stream ended, unless the box's own ending went to the
// page (`box_ended`) or the stream was stopped: the last word is said by say_last_word.
json read_answer(StreamJob& job, bool& box_ended) {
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
  if (!response) return transport_error_event(response.error().display());
  if (!response->success()) {
    auto text = response->message_text();
    return status_error_event(response->status(), text ? text.value() : std::string());
  }

  // The network is read on a thread of its own while this one frames the events.
  http::ReadAheadLines lines(std::move(response).value(), job.registry->timeout());
  if (job.kind == StreamKind::Chat) return read_chat_events(job, lines, box_ended);
  return read_completion_chunks(job, lines);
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
  bool box_ended = false;
  std::optional<json> ending;
  try {
    ending = read_answer(job, box_ended);
  } catch (...) {
  }
  say_last_word(job, box_ended, ending);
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
