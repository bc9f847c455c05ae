/*
 * Turns each chat thread command into one HTTP call to the box and decodes the answer into a typed
 * result. Arguments become an encoded path, query pairs or a JSON body in a BoxCall, which goes
 * out through the box_call helpers with the store. Calls answered with a single thread share
 * thread_call and so one decoder, while the two lists have page decoders of their own. Nothing is
 * kept here between calls, and errors come back as the CommandError in the result.
 */
#include <fmt/format.h>

#include "box/box_http.h"
#include "chat/commands.h"
#include "core/json_write.h"
#include "core/text.h"

namespace tavro::chat {

using box::BoxCall;
using nlohmann::json;

namespace {

// The id is encoded but `tail` is appended as it is, so `tail` must be a fixed suffix with its own
// leading slash: id "t1" with "/rewind" gives "/v1/chat/threads/t1/rewind".
std::string thread_path(const std::string& id, std::string_view tail = {}) {
  return fmt::format("/v1/chat/threads/{}{}", encode_path_segment(id), tail);
}

// The answer {"data": thread}.
Result<ThreadView, CommandError> thread_call(box::BoxStore& store, const BoxCall& call) {
  return box::box_call<ThreadView>(store, call, decode_thread_envelope);
}

}  // namespace

Result<ThreadPage, CommandError> list_threads(box::BoxStore& store, const std::optional<std::string>& q,
                                              const std::optional<std::string>& cursor,
                                              std::optional<std::uint32_t> limit) {
  BoxCall call{.method = "GET", .path = "/v1/chat/threads"};
  // Only an absent value is left out; an empty string is still sent as `q`.
  if (q) call.query.emplace_back("q", *q);
  if (cursor) call.query.emplace_back("cursor", *cursor);
  if (limit) call.query.emplace_back("limit", std::to_string(*limit));
  return box::box_call<ThreadPage>(store, call, decode_thread_page);
}

Result<ThreadView, CommandError> get_thread(box::BoxStore& store, const std::string& id) {
  return thread_call(store, {.method = "GET", .path = thread_path(id)});
}

Result<ThreadView, CommandError> create_thread(box::BoxStore& store, const std::optional<std::string>& name) {
  json body = json::object();
  if (name) body["name"] = *name;
  return thread_call(store, {.method = "POST", .path = "/v1/chat/threads", .json = json_text(body)});
}

Result<ThreadView, CommandError> update_thread(box::BoxStore& store, const std::string& id,
                                               const std::optional<std::string>& name, std::optional<bool> pinned) {
  // Starts as an object because a default json value is null: with neither argument set the body
  // is still {}. An absent field is omitted, not sent as null, while pinned = false is sent.
  json body = json::object();
  if (name) body["name"] = *name;
  if (pinned) body["pinned"] = *pinned;
  return thread_call(store, {.method = "PUT", .path = thread_path(id), .json = json_text(body)});
}

Result<ThreadView, CommandError> rewind_thread(box::BoxStore& store, const std::string& id, std::int64_t to_index) {
  return thread_call(
      store, {.method = "POST", .path = thread_path(id, "/rewind"), .json = json_text(json{{"to_index", to_index}})});
}

Result<void, CommandError> delete_thread(box::BoxStore& store, const std::string& id) {
  return box::box_call_no_content(store, {.method = "DELETE", .path = thread_path(id)});
}

Result<ThreadView, CommandError> generate_title(box::BoxStore& store, const std::string& id) {
  // No body and no Content-Type at all.
  return thread_call(store, {.method = "POST", .path = thread_path(id, "/generate-title")});
}

Result<MessagePage, CommandError> list_messages(box::BoxStore& store, const std::string& thread_id,
                                                const std::optional<std::string>& cursor,
                                                std::optional<std::uint32_t> limit) {
  // The cursor and limit go in the query, not in `tail`.
  BoxCall call{.method = "GET", .path = thread_path(thread_id, "/messages")};
  if (cursor) call.query.emplace_back("cursor", *cursor);
  if (limit) call.query.emplace_back("limit", std::to_string(*limit));
  return box::box_call<MessagePage>(store, call, decode_message_page);
}

}  // namespace tavro::chat
