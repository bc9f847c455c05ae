#include "shell/bridge.h"

#include "core/strict_json.h"
#include "core/unique_handle.h"
#include "ipc/byte_args.h"
#include "ipc/dispatch.h"
#include "platform/ui_thread.h"
#include "shell/link_policy.h"

namespace tavro::shell {

namespace {

using platform::GObjectPtr;

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

// The JS context answers are built in: one for the whole process, made on the UI thread
// at its first use and never torn down. Neither the message's context (WebKit lends it for
// the handler only and releases it when idle) nor one per bridge (released when the bridge
// or its last pending call goes) may be kept: dropping the last reference on a JS context
// tears down its engine from wherever that happens to be, and that teardown, next to the
// engines WebKit itself makes and drops on the same thread, crashes now and then. UI thread.
JSCContext* reply_context() {
  static JSCContext* const js = jsc_context_new();
  return js;
}

// One page call waiting for its answer. Touched only on the UI thread; answered exactly
// once (an unanswered call is answered when the last reference goes, so no page promise
// hangs on a lost responder). Holds no JS object: the answer's value lives only while it
// is handed over.
class PendingReply {
 public:
  explicit PendingReply(WebKitScriptMessageReply* reply) : reply_(webkit_script_message_reply_ref(reply)) {}
  ~PendingReply() {
    if (!answered_) answer(ipc::Reply::refusal("The command ended without an answer"));
  }

  void answer(const ipc::Reply& r) {
    if (answered_) return;
    answered_ = true;
    // The page parses this text: JSON.parse keeps the keys in the order written here.
    GObjectPtr<JSCValue> v(jsc_value_new_string(reply_context(), r.envelope().c_str()));
    webkit_script_message_reply_return_value(reply_.get(), v.get());
  }

 private:
  UniqueHandle<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  bool answered_ = false;
};

ipc::Respond make_respond(WebKitScriptMessageReply* reply) {
  std::shared_ptr<PendingReply> pending(new PendingReply(reply), [](PendingReply* p) {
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

}  // namespace

void Bridge::attach(WebKitWebView* view, const std::vector<PageScript>& scripts) {
  view_ = view;
  hub_ = std::make_shared<ChannelHub>(view);
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  for (const PageScript& s : scripts) {
    UniqueHandle<WebKitUserScript, webkit_user_script_unref> us(webkit_user_script_new(
        s.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
  b->view_ = nullptr;
}

Bridge::~Bridge() {
  if (!view_) return;
  g_object_weak_unref(G_OBJECT(view_), &Bridge::on_view_finalized, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  hub_->view_gone();
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  try {
    ipc::Respond respond = make_respond(reply);
    // The page posts {cmd, args}, or that message's JSON text when it carries a file (a list
    // of millions of numbers costs WebKit far more to carry as values than as one text).
    UniqueHandle<char, g_free> json(jsc_value_is_string(message) ? jsc_value_to_string(message)
                                                                 : jsc_value_to_json(message, 0));
    const char* uri = bridge->view_ ? webkit_web_view_get_uri(bridge->view_) : nullptr;
    bridge->route(json ? std::string_view(json.get()) : std::string_view(), uri && is_app_origin(uri),
                  std::move(respond));
  } catch (...) {
    // Nothing may leave a GLib callback; the PendingReply answers on its own when dropped.
  }
  return TRUE;
}

void Bridge::route(std::string_view message_json, bool app_origin, ipc::Respond respond) {
  using nlohmann::json;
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
  if (!app_origin || (plugin && (!deps_.permissions || !deps_.permissions->allows(cmd, deps_.window_label, true)))) {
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
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", std::string(name).c_str());
  g_variant_dict_insert(&args, "payload", "s", payload_json.c_str());
  webkit_web_view_call_async_javascript_function(view_,
                                                 "const ipc = window.__TAVRO_IPC__;"
                                                 "if (ipc && ipc.event) ipc.event(name, JSON.parse(payload));",
                                                 -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                 nullptr);
}

}  // namespace tavro::shell
