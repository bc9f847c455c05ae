// The chat family: the three streams and their stop, threads, messages, uploads, downloads,
// exports, the pass-through calls and the chat capabilities.
#include "chat/commands.h"
#include "chat/stream.h"
#include "ipc/command_table.h"

namespace tavro::ipc {

namespace {

using nlohmann::json;

// A list of {role, content} objects; other keys of a message are ignored.
std::vector<chat::IncognitoMessage> incognito_messages(const ArgReader& a) {
  // The two positions go with the key list {"role", "content"} that incognito_stream_start
  // declares, so a change to that list must be matched here. For example, a record with role
  // "user" and content "hi" becomes texts {"user", "hi"} and then a message with its first field
  // "user" and its second "hi". The strings are moved out because the decoded list is not used
  // again.
  std::vector<chat::IncognitoMessage> out;
  for (auto& texts : a.text_records("messages")) out.push_back({std::move(texts[0]), std::move(texts[1])});
  return out;
}

}  // namespace

// Registers handlers that decode page arguments and pass them, with the shared box, to the chat
// functions. The stream starts also receive ctx.streams and a channel for the call;
// chat_stream_stop later reaches the same ctx.streams by stream id, so starts and stops must share
// that object. Most entries wrap the result with Reply::from, while the download and the
// capabilities shape their answers themselves. Apart from the stop, the entries are Async and
// occupy a pool worker while the handler runs. The argument names and kinds in a declaration have
// to agree with the getters its handler calls.
void register_chat_commands(CommandTable& table) {
  // Streams.
  table.add("chat_stream_start", Mode::Async,
            {{"threadId", ArgKind::Text},
             {"content", ArgKind::Text},
             {"enableSearch", ArgKind::OptBool},
             {"enableReasoning", ArgKind::OptBool},
             {"modelId", ArgKind::OptText},
             {"attachmentIds", ArgKind::OptTextList},
             {"timeZone", ArgKind::OptText},
             {"onEvent", ArgKind::Channel}},
            [](const ArgReader& a, AppContext& ctx) {
              chat::ChatMessage m;
              m.thread_id = a.text("threadId");
              m.content = a.text("content");
              // The optional switches keep three states, true, false and absent; collapsing absent
              // into false here would hide from the chat code that the page gave no choice.
              m.enable_search = a.opt_bool("enableSearch");
              m.enable_reasoning = a.opt_bool("enableReasoning");
              m.model_id = a.opt_text("modelId");
              m.attachment_ids = a.opt_text_list("attachmentIds");
              m.time_zone = a.opt_text("timeZone");
              // The channel is read last, so a refusal of an earlier argument ends the call before
              // a channel is asked for. It is then moved on, and the handler keeps no reference of
              // its own.
              ChannelPtr channel = a.channel("onEvent");
              return Reply::from(chat::chat_stream_start(*ctx.box, ctx.streams, m, std::move(channel)));
            });
  table.add("incognito_stream_start", Mode::Async,
            {{"messages", ArgKind::TextRecords, {"role", "content"}},
             {"modelId", ArgKind::OptText},
             {"enableSearch", ArgKind::OptBool},
             {"onEvent", ArgKind::Channel}},
            [](const ArgReader& a, AppContext& ctx) {
              // Decoded ahead of the channel, so a malformed message list is refused before the
              // channel is reached.
              auto messages = incognito_messages(a);
              auto model_id = a.opt_text("modelId");
              auto search = a.opt_bool("enableSearch");
              ChannelPtr channel = a.channel("onEvent");
              return Reply::from(
                  chat::incognito_stream_start(*ctx.box, ctx.streams, messages, model_id, search, std::move(channel)));
            });
  table.add(
      "playground_stream_start", Mode::Async, {{"body", ArgKind::Value}, {"onEvent", ArgKind::Channel}},
      [](const ArgReader& a, AppContext& ctx) {
        // Initialised with = on purpose to keep: nlohmann::json can read braces around a single
        // value as a one-element array, which would change the body passed on.
        json body = a.value("body");
        ChannelPtr channel = a.channel("onEvent");
        return Reply::from(chat::playground_stream_start(*ctx.box, ctx.streams, std::move(body), std::move(channel)));
      });
  // Sync, so a stop acts at once on the UI thread and does not queue behind pool tasks, even when
  // the workers are all busy.
  table.add("chat_stream_stop", Mode::Sync, {{"streamId", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    std::string id = a.text("streamId");
    // The page gets null whether or not the id still names a running stream, so a stop that
    // arrives late is no error for it.
    ctx.streams->stop(id);
    return Reply::null();
  });

  // Threads and messages.
  table.add("chat_list_threads", Mode::Async,
            {{"q", ArgKind::OptText}, {"cursor", ArgKind::OptText}, {"limit", ArgKind::OptU32}},
            [](const ArgReader& a, AppContext& ctx) {
              // Absent filters stay empty optionals; neither a first cursor nor a default page
              // size is made up here.
              auto q = a.opt_text("q");
              auto cursor = a.opt_text("cursor");
              auto limit = a.opt_u32("limit");
              return Reply::from(chat::list_threads(*ctx.box, q, cursor, limit));
            });
  table.add("chat_get_thread", Mode::Async, {{"id", ArgKind::Text}},
            [](const ArgReader& a, AppContext& ctx) { return Reply::from(chat::get_thread(*ctx.box, a.text("id"))); });
  table.add("chat_create_thread", Mode::Async, {{"name", ArgKind::OptText}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::create_thread(*ctx.box, a.opt_text("name")));
  });
  table.add("chat_update_thread", Mode::Async,
            {{"id", ArgKind::Text}, {"name", ArgKind::OptText}, {"pinned", ArgKind::OptBool}},
            [](const ArgReader& a, AppContext& ctx) {
              std::string id = a.text("id");
              // Name and pinned are independent: a call with just pinned set to false passes an
              // empty name and an engaged false, which is different from leaving pinned out.
              auto name = a.opt_text("name");
              auto pinned = a.opt_bool("pinned");
              return Reply::from(chat::update_thread(*ctx.box, id, name, pinned));
            });
  table.add("chat_rewind", Mode::Async, {{"id", ArgKind::Text}, {"toIndex", ArgKind::I64}},
            [](const ArgReader& a, AppContext& ctx) {
              std::string id = a.text("id");
              // The index is signed and handed on as it came; no range check takes place in this
              // handler, so a negative value reaches rewind_thread.
              std::int64_t to_index = a.i64("toIndex");
              return Reply::from(chat::rewind_thread(*ctx.box, id, to_index));
            });
  table.add("chat_delete_thread", Mode::Async, {{"id", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::delete_thread(*ctx.box, a.text("id")));
  });
  table.add("chat_generate_title", Mode::Async, {{"id", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::generate_title(*ctx.box, a.text("id")));
  });
  table.add("chat_list_messages", Mode::Async,
            {{"threadId", ArgKind::Text}, {"cursor", ArgKind::OptText}, {"limit", ArgKind::OptU32}},
            [](const ArgReader& a, AppContext& ctx) {
              std::string thread_id = a.text("threadId");
              auto cursor = a.opt_text("cursor");
              auto limit = a.opt_u32("limit");
              return Reply::from(chat::list_messages(*ctx.box, thread_id, cursor, limit));
            });

  // Uploads, downloads and exports.
  table.add(
      "chat_uploads_create", Mode::Async,
      {{"filename", ArgKind::Text}, {"mime", ArgKind::Text}, {"bytes", ArgKind::Bytes}, {"threadId", ArgKind::OptText}},
      [](const ArgReader& a, AppContext& ctx) {
        std::string filename = a.text("filename");
        std::string mime = a.text("mime");
        // The std::string serves as a byte buffer with its own length, so zero bytes inside the
        // file are kept. It is moved into create_upload to spare a second copy of a large file.
        std::string bytes = a.byte_string("bytes");
        auto thread_id = a.opt_text("threadId");
        return Reply::from(chat::create_upload(*ctx.box, filename, mime, std::move(bytes), thread_id));
      });
  table.add("chat_uploads_list", Mode::Async, {},
            [](const ArgReader&, AppContext& ctx) { return Reply::from(chat::list_uploads(*ctx.box)); });
  table.add("chat_uploads_preview", Mode::Async, {{"id", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::preview_upload(*ctx.box, a.text("id")));
  });
  table.add("chat_uploads_delete", Mode::Async, {{"id", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::delete_upload(*ctx.box, a.text("id")));
  });
  // Takes the same argument as chat_uploads_delete but calls a different function; keep the two
  // names apart, since the page chooses between them by name alone.
  table.add("chat_uploads_delete_permanent", Mode::Async, {{"id", ArgKind::Text}},
            [](const ArgReader& a, AppContext& ctx) {
              return Reply::from(chat::delete_upload_permanently(*ctx.box, a.text("id")));
            });
  table.add("chat_uploads_download", Mode::Async, {{"id", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    // The result is held in a local because it is used twice: first tested for an error, then read
    // for its value.
    auto file = chat::download_upload(*ctx.box, a.text("id"));
    // This must come before file.value(), which has a file to give just when the download
    // succeeded. The error goes to the page unchanged.
    if (!file) return Reply::error(file.error());
    // Written straight from the buffer: a generic DOM of a large file costs seconds.
    return Reply::value(JsonText{chat::downloaded_file_json(file.value())});
  });
  // Here the file does not pass through the page: the handler adds ctx.known_folders, and the
  // reply carries what save_upload returns.
  table.add("chat_uploads_save", Mode::Async, {{"id", ArgKind::Text}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::save_upload(*ctx.box, ctx.known_folders, a.text("id")));
  });
  table.add("chat_export_thread", Mode::Async, {{"id", ArgKind::Text}, {"format", ArgKind::Text}},
            [](const ArgReader& a, AppContext& ctx) {
              std::string id = a.text("id");
              // The format is plain text at this point; the handler does not check it against a
              // list, so export_thread receives unknown names as well.
              std::string format = a.text("format");
              return Reply::from(chat::export_thread(*ctx.box, id, format));
            });

  // Pass-through calls and capabilities.
  table.add("chat_list_models", Mode::Async, {},
            [](const ArgReader&, AppContext& ctx) { return Reply::from(chat::list_models(*ctx.box)); });
  // The body may be any JSON value the reader accepts and is forwarded without looking at its
  // fields.
  table.add("chat_completions", Mode::Async, {{"body", ArgKind::Value}}, [](const ArgReader& a, AppContext& ctx) {
    return Reply::from(chat::completions(*ctx.box, a.value("body")));
  });
  table.add("chat_me", Mode::Async, {},
            [](const ArgReader&, AppContext& ctx) { return Reply::from(chat::me(*ctx.box)); });
  table.add("chat_capabilities", Mode::Async, {}, [](const ArgReader&, AppContext& ctx) {
    // A throw is caught here so that it does not become the dispatcher's internal_error; the page
    // can count on a capabilities object.
    try {
      return Reply::value(chat::capabilities(*ctx.box));
    } catch (...) {
      // A value-initialised ChatCapabilities is the fallback, so its member defaults decide what
      // the page sees after a failure. Changing those defaults changes this answer too.
      return Reply::value(chat::ChatCapabilities{});
    }
  });
}

}  // namespace tavro::ipc
