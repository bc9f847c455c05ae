/*
 * Fills one command table with the operations the page may call, each a closure that decodes its
 * arguments, acts through a callback or pointer given at construction, and answers with a Reply.
 * The closures capture `this`, so the object must stay where it was built and outlive every use of
 * its table. The main window is not stored: it is looked up through window_ on each call, since it
 * may not exist yet or may already be gone. Failures come back to the page as refusal texts.
 */
#include "shell/shell_plugins.h"

#include <fmt/format.h>

#include <climits>

#include "platform/opener.h"
#include "platform/ui_thread.h"
#include "shell/link_policy.h"
#include "shell/main_window.h"
#include "shell/updater_plugin.h"

namespace tavro::shell {

using ipc::AppContext;
using ipc::ArgKind;
using ipc::ArgReader;
using ipc::Mode;
using ipc::Reply;

// The members are set before the body runs, so the registrations can rely on them. The updater
// family is registered only for a non-null updater, which is why its closures use updater_ without
// a test.
ShellPlugins::ShellPlugins(std::string version, std::function<MainWindow*()> window, Process process,
                           UpdaterPlugin* updater)
    : version_(std::move(version)), window_(std::move(window)), process_(std::move(process)), updater_(updater) {
  add_app_ops();
  add_shell_ops();
  add_process_ops();
  add_window_ops();
  add_event_ops();
  if (updater_) add_updater_ops();
}

void ShellPlugins::add_app_ops() {
  table_.add("plugin:app|version", Mode::Sync, {},
             [this](const ArgReader&, AppContext&) { return Reply::value(version_); });
}

void ShellPlugins::add_shell_ops() {
  table_.add("plugin:shell|open", Mode::Sync, {{"path", ArgKind::Text}}, [](const ArgReader& a, AppContext&) {
    // The page's link handler checks this too; the native side decides.
    std::string url = a.text("path");
    // The check comes before the handler is called, so a refused address never reaches the system.
    if (!is_openable_link(url)) return Reply::refusal(fmt::format("Not allowed to open {}", url));
    auto opened = platform::open_with_default_handler(url);
    return opened ? Reply::null() : Reply::refusal(opened.error());
  });
}

void ShellPlugins::add_process_ops() {
  table_.add("plugin:process|exit", Mode::Sync, {{"code", ArgKind::OptI32}}, [this](const ArgReader& a, AppContext&) {
    // A missing code means 0, while a code of 3 is passed on as 3.
    int code = a.opt_i32("code").value_or(0);
    // An empty exit callback is skipped and the call still answers null, unlike restart below,
    // which refuses.
    if (process_.exit) process_.exit(code);
    return Reply::null();
  });
  // The loop ends after this answer; the page goes with the window.
  table_.add("plugin:process|restart", Mode::Sync, {}, [this](const ArgReader&, AppContext&) {
    // An empty string means the restart is under way; any other text is the reason it failed and
    // becomes the refusal.
    std::string failure = process_.restart ? process_.restart() : "restart is not available";
    return failure.empty() ? Reply::null() : Reply::refusal(failure);
  });
}

void ShellPlugins::add_window_ops() {
  // Each acts on the window "main" (the page may name it as `label`).
  using Op = std::function<Reply(MainWindow&)>;
  // Wraps an operation with the lookup and checks they all share, so the bodies below always
  // receive a living window.
  auto add = [this](const char* name, Op op) {
    table_.add(name, Mode::Sync, {{"label", ArgKind::OptText}},
               [this, op = std::move(op)](const ArgReader& a, AppContext&) {
                 auto label = a.opt_text("label");
                 MainWindow* w = window_ ? window_() : nullptr;
                 // A label that is absent, empty or "main" passes; "settings", for example, is
                 // refused just like a missing window.
                 if (!w || !w->alive() || (label && !label->empty() && *label != "main"))
                   return Reply::refusal("window not found");
                 return op(*w);
               });
  };
  add("plugin:window|is_fullscreen", [](MainWindow& w) { return Reply::value(w.is_fullscreen()); });
  add("plugin:window|is_maximized", [](MainWindow& w) { return Reply::value(w.is_maximized()); });
  // The comma runs the void method first and then yields the null answer.
  add("plugin:window|start_dragging", [](MainWindow& w) { return w.start_dragging(), Reply::null(); });
  add("plugin:window|internal_toggle_maximize", [](MainWindow& w) { return w.toggle_maximize(), Reply::null(); });
  add("plugin:window|set_focus", [](MainWindow& w) { return w.focus(), Reply::null(); });
  add("plugin:window|show", [](MainWindow& w) { return w.show(), Reply::null(); });
  add("plugin:window|unminimize", [](MainWindow& w) { return w.unminimize(), Reply::null(); });
  // Destroying the window ends the page: the answer goes first, the window on the next turn.
  add("plugin:window|destroy", [this](MainWindow&) {
    // The closure takes its own copy of window_, so the posted work does not reach back into this
    // object. The lookup is repeated there because the window may have gone in the meantime.
    platform::post_to_ui([window = window_] {
      if (MainWindow* w = window()) w->destroy();
    });
    return Reply::null();
  });
}

void ShellPlugins::add_event_ops() {
  // The window sends "close-requested" and "resized" only while the page listens; the other
  // events ("new-chat", "check-for-updates") always go, so listening to them changes nothing.
  table_.add("plugin:event|listen", Mode::Sync, {{"event", ArgKind::Text}}, [this](const ArgReader& a, AppContext&) {
    std::string event = a.text("event");
    MainWindow* w = window_ ? window_() : nullptr;
    if (!w || !w->alive()) return Reply::refusal("window not found");
    // The number answered here is the handle the page later passes to unlisten as "eventId".
    return Reply::value(w->listen(std::move(event)));
  });
  table_.add("plugin:event|unlisten", Mode::Sync, {{"eventId", ArgKind::I64}}, [this](const ArgReader& a, AppContext&) {
    std::int64_t id = a.i64("eventId");
    // With no window there is nothing left to unregister, so the call still succeeds.
    if (MainWindow* w = window_ ? window_() : nullptr) w->unlisten(id);
    return Reply::null();
  });
}

void ShellPlugins::add_updater_ops() {
  // Async, because the check waits on the network and must not hold up the caller's thread.
  table_.add("plugin:updater|check", Mode::Async, {},
             [this](const ArgReader&, AppContext&) { return updater_->check(); });
  table_.add("plugin:updater|download_and_install", Mode::Async, {{"onEvent", ArgKind::Channel}, {"rid", ArgKind::I64}},
             [this](const ArgReader& a, AppContext&) {
               ipc::ChannelPtr events = a.channel("onEvent");
               std::int64_t rid = a.i64("rid");
               return updater_->download_and_install(rid, events);
             });
  // The handles closed here are the ones given out by the updater's check, so this operation
  // exists only together with the updater.
  table_.add("plugin:resources|close", Mode::Sync, {{"rid", ArgKind::I64}},
             [this](const ArgReader& a, AppContext&) { return updater_->close(a.i64("rid")); });
}

}  // namespace tavro::shell
