#pragma once
// The bodies of the chat commands, run on the blocking pool. Each takes the session's token,
// builds a new client and makes one call to the box (src/box/box_http.h); ids from the page
// go into the path as one percent-encoded segment, so "../x" or "a?b" can never reach
// another route.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chat/records.h"
#include "core/command_error.h"
#include "core/result.h"

namespace tavro::chat {

// Threads.
Result<ThreadPage, CommandError> list_threads(const std::optional<std::string>& q, const std::optional<std::string>& cursor,
                                              std::optional<std::uint32_t> limit);
Result<ThreadView, CommandError> get_thread(const std::string& id);
Result<ThreadView, CommandError> create_thread(const std::optional<std::string>& name);
Result<ThreadView, CommandError> update_thread(const std::string& id, const std::optional<std::string>& name,
                                               std::optional<bool> pinned);
Result<ThreadView, CommandError> rewind_thread(const std::string& id, std::int64_t to_index);
Result<void, CommandError> delete_thread(const std::string& id);
Result<ThreadView, CommandError> generate_title(const std::string& id);

// Messages.
Result<MessagePage, CommandError> list_messages(const std::string& thread_id, const std::optional<std::string>& cursor,
                                                std::optional<std::uint32_t> limit);

// Uploads: the box's JSON passed through (keys in byte order).
Result<nlohmann::json, CommandError> create_upload(const std::string& filename, const std::string& mime,
                                                   std::string bytes, const std::optional<std::string>& thread_id);
Result<nlohmann::json, CommandError> list_uploads();
Result<nlohmann::json, CommandError> preview_upload(const std::string& id);  // null for 204
Result<void, CommandError> delete_upload(const std::string& id);
Result<void, CommandError> delete_upload_permanently(const std::string& id);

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
nlohmann::ordered_json to_json(const ExportedThread& v);

Result<DownloadedFile, CommandError> download_upload(const std::string& id);
// The full path of the saved file; "save_failed" when there is no Downloads folder or the
// file cannot be written.
Result<std::string, CommandError> save_upload(const std::string& id);
Result<ExportedThread, CommandError> export_thread(const std::string& id, const std::string& format);

// Pass-through calls and capabilities.
Result<nlohmann::json, CommandError> list_models();
Result<nlohmann::json, CommandError> completions(const nlohmann::json& body);
Result<nlohmann::json, CommandError> me();
ChatCapabilities capabilities();  // all false on any failure

}  // namespace tavro::chat
