#pragma once
// The three streamed conversations. A start command takes the token, registers a new stream
// id, builds the client and hands a StreamJob to a detached reader thread, which posts one
// request asking for server-sent events and pushes StreamEvent objects (JSON text) to the
// page's channel until the answer ends, fails or is stopped. The answer's body is read and
// split into lines on a second thread (http::ReadAheadLines), joined before the reader ends.
//
// Every reader ends with exactly one last word for the page, however its answer ended, so that
// the page never waits for an end that cannot come:
// - a chat answer's own ending ("end", "done" or "error" from the box) is its last word;
// - otherwise a stopped chat or playground stream sends {"type":"done"} and a stopped incognito
//   stream nothing, whether the stop came before the answer's head or during its body, with
//   the body's end, with a failed read or with a failure of the reader itself;
// - a completion answer's "[DONE]" sends {"type":"done"};
// - a stream that breaks off (read failure, idle time-out, invalid UTF-8, an answer that ends
//   before "end"/"done"/"[DONE]", a page that takes no events for long) sends
//     {"error":"Stream interrupted: <reason>","error_code":"transport","type":"error"}
//   and one that fails before its body the transport or status error below.
// The last word goes as the channel's last word (Channel::send_last).
//
// A stop (StreamRegistry::stop) ends the reader's transfer and drops the events its channel
// has not yet delivered (a last word excepted), so the "done" follows at once even while the
// box floods. The end of the session the stream was asked in stops it the same way, at once
// even while the box is silent, and its channel takes nothing more: no last word either.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/box_store.h"
#include "chat/stream_registry.h"
#include "core/channel.h"
#include "core/command_error.h"
#include "core/result.h"
#include "http/client.h"

namespace tavro::chat {

// The page's channel for a stream's events (compact JSON texts). A send waits while the page
// is behind, so a box faster than the page is slowed; failures are dropped.
using EventSink = ChannelPtr;

enum class StreamKind { Chat, Incognito, Playground };

struct StreamJob {
  std::string url;
  std::string access_token;
  std::string stream_id;
  http::Client client;
  nlohmann::json body;  // written with its keys in byte order
  EventSink channel;
  std::shared_ptr<StreamRegistry> registry;
  CancelFlag cancel;
  bool search = false;  // incognito only: "X-Tavro-Search: 1"
  StreamKind kind = StreamKind::Chat;
};

// The body of a reader thread. Never throws.
void read_stream(StreamJob job) noexcept;

// The chat stream's arguments.
struct ChatMessage {
  std::string thread_id;
  std::string content;
  std::optional<bool> enable_search;
  std::optional<bool> enable_reasoning;
  std::optional<std::string> model_id;
  std::optional<std::vector<std::string>> attachment_ids;
  std::optional<std::string> time_zone;
};

struct IncognitoMessage {
  std::string role;
  std::string content;
};

// The request bodies (dynamic values: keys in byte order when written).
nlohmann::json chat_stream_body(const ChatMessage& m);
nlohmann::json incognito_stream_body(const std::vector<IncognitoMessage>& messages,
                                     const std::optional<std::string>& model_id);
nlohmann::json playground_stream_body(nlohmann::json body);

// Tests only: holds a start where a session's end can fall unseen. `before_listing` runs after
// the stream has taken its session's token and before it is listed in the registry, so an end
// there finds nothing of it to stop.
struct StartHold {
  std::function<void()> before_listing;
};

// The start commands: the new stream id, or "unauthorized" / the client's error (the
// registered id is removed again then).
Result<std::string, CommandError> chat_stream_start(box::BoxStore& store,
                                                    const std::shared_ptr<StreamRegistry>& registry,
                                                    const ChatMessage& message, EventSink on_event,
                                                    const StartHold& hold = {});
Result<std::string, CommandError> incognito_stream_start(box::BoxStore& store,
                                                         const std::shared_ptr<StreamRegistry>& registry,
                                                         const std::vector<IncognitoMessage>& messages,
                                                         const std::optional<std::string>& model_id,
                                                         std::optional<bool> enable_search, EventSink on_event);
Result<std::string, CommandError> playground_stream_start(box::BoxStore& store,
                                                          const std::shared_ptr<StreamRegistry>& registry,
                                                          nlohmann::json body, EventSink on_event);

// The error event of a transport failure, a non-2xx answer ("HTTP 404 Not Found: body") and
// a stream that broke off.
nlohmann::json transport_error_event(std::string_view client_text);
nlohmann::json status_error_event(std::uint16_t status, std::string_view body);
nlohmann::json interrupted_event(std::string_view reason);

}  // namespace tavro::chat
