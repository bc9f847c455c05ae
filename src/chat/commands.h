#pragma once
// The bodies of the chat commands, run on the blocking pool, on the application's box store.
// Each takes the session's token,
// builds a new client and makes one call to the box (src/box/box_http.h); ids from the page
// go into the path as one percent-encoded segment, so "../x" or "a?b" can never reach
// another route.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "box/box_store.h"
#include "chat/records.h"
#include "core/command_error.h"
#include "core/json_write.h"
#include "core/result.h"
#include "platform/known_folders.h"

namespace tavro::chat {

// Threads.
Result<ThreadPage, CommandError> list_threads(box::BoxStore& store, const std::optional<std::string>& q,
                                              const std::optional<std::string>& cursor,
                                              std::optional<std::uint32_t> limit);
Result<ThreadView, CommandError> get_thread(box::BoxStore& store, const std::string& id);
Result<ThreadView, CommandError> create_thread(box::BoxStore& store, const std::optional<std::string>& name);
Result<ThreadView, CommandError> update_thread(box::BoxStore& store, const std::string& id,
                                               const std::optional<std::string>& name, std::optional<bool> pinned);
Result<ThreadView, CommandError> rewind_thread(box::BoxStore& store, const std::string& id, std::int64_t to_index);
Result<void, CommandError> delete_thread(box::BoxStore& store, const std::string& id);
Result<ThreadView, CommandError> generate_title(box::BoxStore& store, const std::string& id);

// Messages.
Result<MessagePage, CommandError> list_messages(box::BoxStore& store, const std::string& thread_id,
                                                const std::optional<std::string>& cursor,
                                                std::optional<std::uint32_t> limit);

// Uploads: the box's JSON passed through (keys in byte order).
Result<JsonText, CommandError> create_upload(box::BoxStore& store, const std::string& filename, const std::string& mime,
                                             std::string bytes, const std::optional<std::string>& thread_id);
Result<JsonText, CommandError> list_uploads(box::BoxStore& store);
Result<JsonText, CommandError> preview_upload(box::BoxStore& store, const std::string& id);  // null for 204
Result<void, CommandError> delete_upload(box::BoxStore& store, const std::string& id);
Result<void, CommandError> delete_upload_permanently(box::BoxStore& store, const std::string& id);

// Downloads and exports.
struct DownloadedFile {
  std::string filename;
  std::string mime;
  std::string bytes;
};
// {"filename":...,"mime":...,"bytes":[...]}, the bytes written straight from the buffer.
std::string downloaded_file_json(const DownloadedFile& f);

struct ExportedThread {
  std::string content;
  std::string content_type;
  std::string filename;
};
constexpr auto describe(std::type_identity<ExportedThread>) {
  using namespace fields;
  using V = ExportedThread;
  return table<V>("ExportedThread", strict::Form::ObjectOnly, required("content", &V::content),
                  required("content_type", &V::content_type), required("filename", &V::filename));
}

Result<DownloadedFile, CommandError> download_upload(box::BoxStore& store, const std::string& id);
// The full path of the saved file, in the Downloads folder of `folders`; "save_failed" when
// there is no such folder (or no `folders`) or the file cannot be written.
Result<std::string, CommandError> save_upload(box::BoxStore& store, const platform::KnownFolders* folders,
                                              const std::string& id);
Result<ExportedThread, CommandError> export_thread(box::BoxStore& store, const std::string& id,
                                                   const std::string& format);

// Pass-through calls and capabilities.
Result<JsonText, CommandError> list_models(box::BoxStore& store);
Result<JsonText, CommandError> completions(box::BoxStore& store, const nlohmann::json& body);
Result<JsonText, CommandError> me(box::BoxStore& store);
ChatCapabilities capabilities(box::BoxStore& store);  // all false on any failure

}  // namespace tavro::chat
