#include "shell/bridge.h"

#include <cctype>
#include <optional>

#include "core/json_lexer.h"
#include "core/strict_json.h"
#include "core/unique_handle.h"
#include "ipc/byte_args.h"
#include "ipc/dispatch.h"
#include "ipc/page_text.h"
#include "platform/ui_thread.h"
#include "shell/link_policy.h"
#include "shell/page_scripts.h"

namespace tavro::shell {

namespace {

using platform::GObjectPtr;

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

// The refusal of a message that may run nothing when it names no command it can be told by.
constexpr std::string_view kMessageNotAllowed = "IPC message not allowed by ACL";

// Runs `script` in the view's page. Data goes in the script text as literals: WebKit keeps the
// arguments of call_async_javascript_function in the UI process, one copy per call. The script
// ends in `undefined` so that its result costs nothing to carry back.
void run_in_page(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// A call's id as the page's wrapper makes it: short, and safe to carry in script text.
constexpr std::size_t kMaxCallId = 64;
bool valid_call_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxCallId) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-')) return false;
  return true;
}

}  // namespace

// Where answers go: the view's current document, through window.__TAVRO_IPC__.reply(id, text).
// An answer for a document the view has left (or after the view is gone) is dropped. UI thread.
class PageReplies {
 public:
  PageReplies(WebKitWebView* view, std::shared_ptr<ChannelHub> hub) : view_(view), hub_(std::move(hub)) {}
  std::uint64_t generation() const { return hub_->generation(); }
  void view_gone() { view_ = nullptr; }
  void deliver(std::uint64_t generation, std::string_view id, std::string_view text) {
    if (!view_ || generation != hub_->generation()) return;
    std::string script = "window.__TAVRO_IPC__?.reply?.(";
    script += js_string_literal(id);
    script += ',';
    script += js_string_literal(text);
    script += ");undefined";
    run_in_page(view_, script);
  }

 private:
  WebKitWebView* view_;
  std::shared_ptr<ChannelHub> hub_;
};

namespace {

// While the handler runs, WebKit lends the message's JS context: an answer given then (a
// synchronous command, a refusal) goes back as WebKit's own reply, in a value made in that
// context. Nothing may keep the context past the handler, and a value made in any other
// context of this process corrupts WebKit's heap in time: a later answer goes to the page as
// script text instead. UI thread.
struct HandlerReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
  bool open = true;
  bool settled = false;

  bool answer(const std::string& text) {
    if (!open || settled) return false;
    settled = true;
    GObjectPtr<JSCValue> v(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, v.get());
    return true;
  }
  // Settles WebKit's reply with the text the page's wrapper ignores; the answer, if any, comes
  // through window.__TAVRO_IPC__.reply. No JS value is made.
  void close() {
    open = false;
    if (!settled) webkit_script_message_reply_return_error_message(reply, kIpcAnsweredElsewhere.data());
    settled = true;
  }
};

// One page call waiting for its answer. Touched only on the UI thread; answered exactly
// once (an unanswered call is answered when the last reference goes, so no page promise
// hangs on a lost responder). A call without an id gets only an answer given in the handler.
class PendingReply {
 public:
  PendingReply(std::shared_ptr<PageReplies> page, std::string id, std::shared_ptr<HandlerReply> in_handler)
      : page_(std::move(page)),
        id_(std::move(id)),
        generation_(page_->generation()),
        in_handler_(std::move(in_handler)) {}
  ~PendingReply() {
    if (!answered_) answer(ipc::Reply::refusal("The command ended without an answer"));
  }

  void answer(const ipc::Reply& r) {
    if (answered_) return;
    answered_ = true;
    // The page parses this text: JSON.parse keeps the keys in the order written here.
    const std::string text = r.envelope();
    if (in_handler_->answer(text)) return;
    if (!id_.empty()) page_->deliver(generation_, id_, text);
  }

 private:
  std::shared_ptr<PageReplies> page_;
  std::string id_;
  std::uint64_t generation_;
  std::shared_ptr<HandlerReply> in_handler_;
  bool answered_ = false;
};

ipc::Respond make_respond(std::shared_ptr<PageReplies> page, std::string id, std::shared_ptr<HandlerReply> in_handler) {
  std::shared_ptr<PendingReply> pending(new PendingReply(std::move(page), std::move(id), std::move(in_handler)),
                                        [](PendingReply* p) {
                                          if (on_ui_thread())
                                            delete p;
                                          else
                                            platform::post_to_ui([p] { delete p; });
                                        });
  return [pending](ipc::Reply r) {
    if (on_ui_thread()) {
      pending->answer(r);
      return;
    }
    platform::post_to_ui([pending, r = std::move(r)] { pending->answer(r); });
  };
}

// The length of a JS text in UTF-16 code units, as the page sees it.
std::optional<std::size_t> js_length(JSCValue* text) {
  GObjectPtr<JSCValue> n(jsc_value_object_get_property(text, "length"));
  if (!n || !jsc_value_is_number(n.get())) return std::nullopt;
  const double d = jsc_value_to_double(n.get());
  if (!(d >= 0)) return std::nullopt;
  return static_cast<std::size_t>(d);
}

// How many UTF-16 code units the UTF-8 text `s` is.
std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    units += (b & 0xC0) != 0x80;  // a character's first byte
    units += b >= 0xF0;           // four bytes: a surrogate pair
  }
  return units;
}

// The JSON text of a message as the handler is given it (only valid inside the handler): a
// text message is the text itself, all of it (a NUL inside and what follows are there for
// the parser to refuse), anything else its JSON. A text comes as JavaScriptCore's own UTF-8
// of it, the one copy that conversion makes (files come as texts of 70 MB). That conversion
// stops at a lone surrogate: a text that comes out with fewer code units than the page's is
// read again through its JSON literal instead, which writes the surrogate as an escape that
// becomes U+FFFD here (and costs a copy, for such texts only). Bytes are no measure of
// wholeness: characters of two or three bytes before the surrogate can make the cut text as
// long in bytes as the whole one is in code units.
class MessageText {
 public:
  explicit MessageText(JSCValue* v) {
    if (!jsc_value_is_string(v)) {
      json_.reset(jsc_value_to_json(v, 0));
      if (json_) text_ = std::string_view(json_.get());
      return;
    }
    bytes_.reset(jsc_value_to_string_as_bytes(v));
    if (bytes_) {
      gsize size = 0;
      const void* data = g_bytes_get_data(bytes_.get(), &size);
      const std::string_view text(data ? static_cast<const char*>(data) : "", data ? size : 0);
      if (const auto length = js_length(v); length && utf16_length(text) == *length) {
        text_ = text;
        return;
      }
      bytes_.reset();
    }
    json_.reset(jsc_value_to_json(v, 0));
    const std::string_view literal(json_ ? json_.get() : "");
    std::optional<std::string> mended = ipc::replace_lone_surrogates(literal);
    const std::string_view sound = mended ? std::string_view(*mended) : literal;
    if (json::Lexer(sound).string(0, &decoded_)) text_ = decoded_;
  }
  std::string_view view() const { return text_; }

 private:
  UniqueHandle<GBytes, g_bytes_unref> bytes_;
  UniqueHandle<char, g_free> json_;
  std::string decoded_;
  std::string_view text_;
};

// A short text of the page (an id, a key, a command's name) as UTF-8: nullopt unless `v` is a
// text of `min_units` to `max_units` code units that converts whole. Its length is checked
// before it is converted, since the conversion costs about three times a text's length, and
// the conversion stops at a NUL or a lone surrogate, which the code units then tell.
std::optional<std::string> short_text(JSCValue* v, std::size_t min_units, std::size_t max_units) {
  if (!v || !jsc_value_is_string(v)) return std::nullopt;
  const auto length = js_length(v);
  if (!length || *length < min_units || *length > max_units) return std::nullopt;
  UniqueHandle<char, g_free> converted(jsc_value_to_string(v));
  if (!converted) return std::nullopt;
  std::string text(converted.get());
  if (utf16_length(text) != *length) return std::nullopt;
  return text;
}

// The refusal of a message that may run nothing (from a frame inside the page, or while the
// view is off the application's origin), made without reading its text: a message of any
// size is refused at the cost of a small one. It names the command when the message is an
// object whose cmd is a short text, as the interface writes it, and never a name cut short.
std::string not_allowed_refusal(JSCValue* message) {
  if (message && jsc_value_is_object(message) && jsc_value_object_has_property(message, "cmd")) {
    GObjectPtr<JSCValue> cmd(jsc_value_object_get_property(message, "cmd"));
    if (const auto name = short_text(cmd.get(), 0, 64)) return ipc::not_allowed_text(*name);
  }
  return std::string(kMessageNotAllowed);
}

// The key the page's wrapper sends, compared in constant time.
bool holds_key(JSCValue* v, std::string_view key) {
  const auto given = short_text(v, key.size(), key.size());
  if (!given || given->size() != key.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i) diff |= static_cast<unsigned char>((*given)[i] ^ key[i]);
  return diff == 0;
}

}  // namespace

void Bridge::attach(WebKitWebView* view, const std::vector<PageScript>& scripts) {
  view_ = view;
  hub_ = std::make_shared<ChannelHub>(view);
  replies_ = std::make_shared<PageReplies>(view, hub_);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  for (const PageScript& s : scripts) {
    std::string source = s.source;
    if (const std::size_t slot = source.find(kIpcKeySlot); slot != std::string::npos)
      source.replace(slot, kIpcKeySlot.size(), key_);
    UniqueHandle<WebKitUserScript, webkit_user_script_unref> us(webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        s.at_document_start ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
        nullptr, nullptr));
    webkit_user_content_manager_add_script(ucm, us.get());
  }
  g_signal_connect(ucm, "script-message-with-reply-received::tavro", G_CALLBACK(&Bridge::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "tavro", nullptr);

  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                     if (ev == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(self)->hub_->page_changed();
                   }),
                   this);
  g_object_weak_ref(G_OBJECT(view), &Bridge::on_view_finalized, this);
}

void Bridge::on_view_finalized(gpointer self, GObject*) {
  auto* b = static_cast<Bridge*>(self);
  b->hub_->view_gone();
  b->replies_->view_gone();
  b->view_ = nullptr;
}

Bridge::~Bridge() {
  if (!view_) return;
  g_object_weak_unref(G_OBJECT(view_), &Bridge::on_view_finalized, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  hub_->view_gone();
  replies_->view_gone();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  auto in_handler = std::make_shared<HandlerReply>();
  in_handler->reply = reply;
  in_handler->context = jsc_value_get_context(message);
  try {
    // The page's wrapper posts {id, key, message}; message is {cmd, args}, or that message's
    // JSON text when it carries a file. The message's values are read here only, while WebKit
    // lends them. WebKit does not say which frame posted: only the wrapper in the view's top
    // document holds the key, so a message without it comes from a frame inside the page (or
    // from a caller around the wrapper). It is refused before its text is read and before any
    // command runs, and that refusal, WebKit's reply to the caller, is all it gets.
    std::string id;
    GObjectPtr<JSCValue> inner;
    JSCValue* body = message;
    bool from_document = false;
    if (jsc_value_is_object(message) && jsc_value_object_has_property(message, "id")) {
      GObjectPtr<JSCValue> id_value(jsc_value_object_get_property(message, "id"));
      std::optional<std::string> id_text = short_text(id_value.get(), 1, kMaxCallId);
      GObjectPtr<JSCValue> key(jsc_value_object_get_property(message, "key"));
      from_document = id_text && valid_call_id(*id_text) && holds_key(key.get(), bridge->key_);
      if (from_document) id = std::move(*id_text);
      inner.reset(jsc_value_object_get_property(message, "message"));
      body = inner.get();
    }
    const char* uri = bridge->view_ ? webkit_web_view_get_uri(bridge->view_) : nullptr;
    ipc::Respond respond = make_respond(bridge->replies_, std::move(id), in_handler);
    if (from_document && uri && is_app_origin(uri)) {
      const MessageText text(body);
      bridge->route(text.view(), std::move(respond));
    } else {
      respond(ipc::Reply::refusal(not_allowed_refusal(body)));
    }
  } catch (...) {
    // Nothing may leave a GLib callback; a PendingReply answers on its own when dropped.
  }
  in_handler->close();
  return TRUE;
}

void Bridge::route(std::string_view message_json, ipc::Respond respond) {
  using nlohmann::json;
  // Half an emoji in a text of the page is U+FFFD, as the browser's own encoder makes it.
  std::optional<std::string> mended = ipc::replace_lone_surrogates(message_json);
  if (mended) message_json = *mended;
  // Files (byte arrays) are taken out first: the generic parser would make gigabytes of them.
  std::optional<ipc::LiftedMessage> lifted = ipc::lift_byte_arrays(message_json);
  // The strict parser bounds the nesting, so a deep argument cannot exhaust the stack later.
  auto parsed = strict::parse_dynamic(lifted ? std::string_view(lifted->message) : message_json);
  json msg = parsed ? std::move(parsed).value() : json();
  if (!parsed || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    respond(ipc::Reply::refusal("invalid IPC message: expected {cmd, args}"));
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  json args = json::object();
  if (auto it = msg.find("args"); it != msg.end() && !it->is_null()) args = std::move(*it);

  const bool plugin = cmd.starts_with("plugin:");
  if (plugin && (!deps_.permissions || !deps_.permissions->allows(cmd, deps_.window_label, true))) {
    respond(ipc::Reply::refusal(ipc::not_allowed_text(cmd)));
    return;
  }
  const ipc::CommandTable* table = plugin ? deps_.plugins : deps_.commands;
  ipc::Invocation inv;
  inv.cmd = cmd;
  inv.args = std::move(args);
  inv.respond = respond;
  if (lifted) inv.byte_args = std::make_shared<ipc::ByteArgs>(std::move(lifted->bytes));
  inv.channels = [hub = hub_, generation = hub_->generation()](std::int64_t id) { return hub->open(generation, id); };
  if (!table || !deps_.context || !ipc::dispatch_command(*table, *deps_.context, std::move(inv)))
    respond(ipc::Reply::refusal(ipc::not_found_text(cmd)));
}

void Bridge::emit(std::string_view name, const std::string& payload_json) {
  if (!view_) return;
  const char* uri = webkit_web_view_get_uri(view_);
  if (!uri || !is_app_origin(uri)) return;
  std::string script = "window.__TAVRO_IPC__?.event?.(";
  script += js_string_literal(name);
  script += ",JSON.parse(";
  script += js_string_literal(payload_json);
  script += "));undefined";
  run_in_page(view_, script);
}

}  // namespace tavro::shell
