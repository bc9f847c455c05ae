/*
 * Sends, lists, previews and deletes chat uploads through the box. Answers with content are passed
 * on as JSON text instead of being decoded into a record, and both deletes expect no content.
 * Creating an upload checks the session, then the media type, and only then builds the multipart
 * form, so a refused call never sends the file.
 */
#include <fmt/format.h>

#include "box/box_http.h"
#include "chat/commands.h"
#include "core/text.h"
#include "http/media_type.h"

namespace tavro::chat {

using box::BoxCall;
using nlohmann::json;

namespace {

// Used for create_upload alone, whose request carries the whole file; the other calls here leave
// the timeout unset.
constexpr std::chrono::seconds kUploadTimeout{180};

std::string upload_path(const std::string& id, std::string_view tail = {}) {
  return fmt::format("/v1/chat/uploads/{}{}", encode_path_segment(id), tail);
}

}  // namespace

Result<JsonText, CommandError> create_upload(box::BoxStore& store, const std::string& filename, const std::string& mime,
                                             std::string bytes, const std::optional<std::string>& thread_id) {
  // The session comes first: without one the answer is "unauthorized", whatever the type.
  TAVRO_TRY_VOID(box::bearer_token(store));
  std::string type = mime.empty() ? "application/octet-stream" : mime;
  // The type goes into the part's header as it is, so it must be a media type and nothing more.
  if (!http::is_media_type(type))
    return err(CommandError::bad_request(fmt::format("Invalid mime type: {}", http::kBuilderError)));

  http::MultipartBody form;
  form.parts.push_back({.name = "file", .filename = filename, .mime = std::move(type), .bytes = std::move(bytes)});
  // An empty thread id counts as none, so no blank field is sent. This part has an empty mime,
  // unlike the file's.
  if (thread_id && !thread_id->empty()) form.parts.push_back({.name = "thread_id", .mime = {}, .bytes = *thread_id});
  BoxCall call{.method = "POST", .path = "/v1/chat/uploads", .body = std::move(form), .timeout = kUploadTimeout};
  return box::box_call_dynamic(store, call);
}

Result<JsonText, CommandError> list_uploads(box::BoxStore& store) {
  return box::box_call_dynamic(store, {.method = "GET", .path = "/v1/chat/uploads"});
}

Result<JsonText, CommandError> preview_upload(box::BoxStore& store, const std::string& id) {
  TAVRO_TRY(auto response, box::box_send(store, {.method = "GET", .path = upload_path(id, "/preview")}));
  // A 204 has no body, and empty text is not valid JSON, so this must return before the parse
  // below; the caller gets the JSON value null.
  if (response.status() == 204) return JsonText{"null"};
  TAVRO_TRY(const std::string body, box::read_box_body(response));
  auto value = strict::dynamic_text(body);
  if (!value) return err(box::parse_failure());
  return std::move(value).value();
}

Result<void, CommandError> delete_upload(box::BoxStore& store, const std::string& id) {
  return box::box_call_no_content(store, {.method = "DELETE", .path = upload_path(id)});
}

Result<void, CommandError> delete_upload_permanently(box::BoxStore& store, const std::string& id) {
  return box::box_call_no_content(store, {.method = "DELETE", .path = upload_path(id, "/permanent")});
}

}  // namespace tavro::chat
