/*
 * Fetches uploads and thread exports from the box and hands them to the page or saves them to
 * disk. Each call sends its request first, takes the file name and type from the response headers,
 * and only then reads the body through chunks_of. Downloads and exports collect the body in memory
 * with read_all, while saving passes the pieces on to save_exclusive.
 */
#include <fmt/format.h>

#include "box/box_http.h"
#include "chat/commands.h"
#include "chat/file_rules.h"
#include "chat/save_file.h"
#include "core/bytes_json.h"
#include "core/json_write.h"
#include "core/text.h"

namespace tavro::chat {

using nlohmann::json;

namespace {

CommandError save_failed(std::string message) { return {"save_failed", std::move(message)}; }

// The 2xx answer of GET /v1/chat/uploads/{id}, its body not yet read.
Result<http::Response, CommandError> fetch_upload(box::BoxStore& store, const std::string& id) {
  return box::box_send(
      store,
      {.method = "GET", .path = "/v1/chat/uploads/" + encode_path_segment(id), .rate_floor = http::kDownloadRateFloor});
}

// The body piece by piece; each wait is for the next bytes, so a large file on a slow link
// is not cut while bytes flow, and the request's rate floor ends one that only drips.
ChunkSource chunks_of(http::Response& response) {
  // The source holds a reference, so the response must outlive it. An empty optional marks the end
  // of the body, and an error carries the text to show.
  return [&response]() -> Result<std::optional<std::string>, std::string> {
    auto chunk = response.next_chunk();
    if (!chunk) return err(chunk.error().display());
    return std::move(chunk).value();
  };
}

// The whole body, held for the page, up to the client's cap for a download.
Result<std::string, std::string> read_all(http::Response& response) {
  ChunkSource next = chunks_of(response);
  std::string out;
  for (;;) {
    TAVRO_TRY(const auto chunk, next());
    if (!chunk) return out;
    // Checked before appending, so the buffer does not grow past the cap. A body of exactly
    // kMaxDownloadBytes is still accepted.
    if (out.size() + chunk->size() > http::kMaxDownloadBytes)
      return err(http::Error{http::Error::Kind::TooLarge, std::string(http::kBodyTooLarge), {}}.display());
    out += *chunk;
  }
}

}  // namespace

std::string downloaded_file_json(const DownloadedFile& f) {
  std::string head = R"({"filename":)";
  head += json_text(json(f.filename));
  head += R"(,"mime":)";
  head += json_text(json(f.mime));
  head += R"(,"bytes":)";
  // Sized once: the answer of a large file is tens of megabytes.
  std::string out;
  // The one extra byte is the closing brace. The head is built first because its length depends on
  // how the name and type are escaped.
  reserve_large(out, head.size() + bytes_json_size(f.bytes) + 1);
  out += head;
  append_bytes_json(out, f.bytes);
  out += '}';
  return out;
}

Result<DownloadedFile, CommandError> download_upload(box::BoxStore& store, const std::string& id) {
  TAVRO_TRY(auto response, fetch_upload(store, id));
  DownloadedFile f;
  f.mime = content_type_rule(response.header("Content-Type"), "application/octet-stream");
  // Both headers have a fallback, so an answer without them still yields a name made from the id
  // and a generic type.
  f.filename = file_name_rule(response.header("Content-Disposition"), upload_fallback_name(id));
  auto bytes = read_all(response);
  if (!bytes) return err(CommandError::upstream(fmt::format("Failed to read body: {}", bytes.error())));
  f.bytes = std::move(bytes).value();
  return f;
}

Result<std::string, CommandError> save_upload(box::BoxStore& store, const platform::KnownFolders* folders,
                                              const std::string& id) {
  TAVRO_TRY(auto response, fetch_upload(store, id));
  std::string filename = file_name_rule(response.header("Content-Disposition"), upload_fallback_name(id));
  // A missing `folders` and a system without a Downloads folder end in the same error. This is
  // checked after the request, so an error from the box is reported in preference to it.
  std::optional<std::filesystem::path> dir = folders ? folders->downloads() : std::nullopt;
  if (!dir) return err(save_failed("No Downloads folder on this system"));
  auto saved = save_exclusive(*dir, filename, chunks_of(response));
  if (!saved) {
    const SaveFailure& f = saved.error();
    // A failure while reading from the box is reported as an upstream error; the other kinds
    // concern the local file and become "save_failed".
    if (f.kind == SaveFailure::Kind::Read)
      return err(CommandError::upstream(fmt::format("Failed to read body: {}", f.text)));
    return err(save_failed(fmt::format("Failed to save file: {}", f.text)));
  }
  return std::move(saved).value();
}

Result<ExportedThread, CommandError> export_thread(box::BoxStore& store, const std::string& id,
                                                   const std::string& format) {
  box::BoxCall call{.method = "GET", .path = fmt::format("/v1/chat/threads/{}/export", encode_path_segment(id))};
  call.query.emplace_back("format", format);
  call.rate_floor = http::kDownloadRateFloor;
  TAVRO_TRY(auto response, box::box_send(store, call));
  ExportedThread t;
  t.content_type = content_type_rule(response.header("Content-Type"), "text/plain");
  // Without a usable header, thread "42" exported as "md" offers the name "thread-42.md" to the
  // rule.
  t.filename = file_name_rule(response.header("Content-Disposition"), fmt::format("thread-{}.{}", id, format));
  auto bytes = read_all(response);
  if (!bytes) return err(CommandError::upstream(fmt::format("Failed to read response: {}", bytes.error())));
  // The content becomes a JSON string, which must be valid UTF-8, while the box may send any
  // bytes. DownloadedFile keeps its bytes unchanged instead.
  t.content = lossy_utf8(bytes.value());
  return t;
}

}  // namespace tavro::chat
