#pragma once
// The page's way to the native side: a script-message handler with reply named "tavro" on
// one view. The page script kIpcInitScript (page_scripts.h) wraps postMessage so that the page
// still calls postMessage({cmd, args} or its JSON text) and gets a Promise of the answer's
// JSON text; underneath, the page posts {id, key, message}. An answer ready before the handler
// returns (a synchronous command, a refusal) is WebKit's reply, a value made in the message's
// own JS context, which WebKit lends for the handler only. A later answer comes back as
// window.__TAVRO_IPC__.reply(id, text) in script text, and WebKit's reply is settled at once
// with an error the wrapper ignores: a value made in any other JS context of this process
// corrupts WebKit's heap in time, and the message's context may not be kept past the
// handler. The answer is the JSON text of {ok: true, value} or {ok: false, error}, with error a
// CommandError object or a refusal string passed exactly (text, so that
// records keep their key order). An answer for a document the view has left is dropped.
// Only the view it is attached to, only its top document (a frame inside the page posting
// itself is refused: the page's wrapper, which runs in the top frame only, sends a key no
// other frame has), only while that view shows the application's own origin, and only the
// command table plus the shell operations the permissions grant. A refused message is refused
// before its text is read. A frame of the page's own origin can still call the top document's
// wrapper through window.parent and is answered as the page: the same origin reaches all of
// the page's script anyway. A frame of any other origin (a sandboxed one included) cannot.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.h"
#include "ipc/app_context.h"
#include "ipc/command_table.h"
#include "platform/linux/gobject_ptr.h"
#include "shell/app_config.h"
#include "shell/channel_hub.h"
#include "shell/permissions.h"

namespace tavro::shell {

struct BridgeDeps {
  const ipc::CommandTable* commands = nullptr;
  ipc::AppContext* context = nullptr;
  const Permissions* permissions = nullptr;
  // The shell's own operations, by their "plugin:{family}|{operation}" names; run like
  // commands once the permissions grant them. A granted name missing here is "not found".
  const ipc::CommandTable* plugins = nullptr;
  std::string window_label = "main";
};

class PageReplies;

class Bridge {
 public:
  explicit Bridge(BridgeDeps deps) : deps_(std::move(deps)) {}
  // Leaves the view it is attached to, which may live on (a pending script call holds it).
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the handler and the page scripts on the view's content manager. The bridge
  // must outlive the view.
  void attach(WebKitWebView* view, const std::vector<PageScript>& scripts);

  // Native events to the page: window.__TAVRO_IPC__.event(name, payload). Dropped when the
  // view is gone or not on the application's origin. UI thread.
  void emit(std::string_view name, const std::string& payload_json);

  const std::shared_ptr<ChannelHub>& channels() const { return hub_; }

 private:
  static void on_view_finalized(gpointer self, GObject* view);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                             gpointer self);
  // Runs one message that came from the view's top document on the application's origin (any
  // other is refused before its text is read).
  void route(std::string_view message_json, ipc::Respond respond);

  BridgeDeps deps_;
  std::string key_ = random_hex(16);  // written into the page's IPC script (page_scripts.h)
  WebKitWebView* view_ = nullptr;
  std::shared_ptr<ChannelHub> hub_;
  std::shared_ptr<PageReplies> replies_;  // outlives the bridge while calls are still answered
};

}  // namespace tavro::shell
