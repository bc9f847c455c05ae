#include "platform/ui_thread.h"

#include <glib.h>

namespace tavro::platform {

namespace {

// Runs the task once from `source` on the default context, then drops it.
void attach_once(GSource* source, std::function<void()> task) {
  auto* boxed = new std::function<void()>(std::move(task));
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer p) -> gboolean {
        try {
          (*static_cast<std::function<void()>*>(p))();
        } catch (...) {
        }
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

// Always through a source of the default context: g_main_context_invoke would run the task
// on the calling thread whenever no loop holds the context at that moment.
void post_to_ui(std::function<void()> task) { attach_once(g_idle_source_new(), std::move(task)); }

void post_to_ui_after(std::chrono::milliseconds delay, std::function<void()> task) {
  attach_once(g_timeout_source_new(static_cast<guint>(delay.count())), std::move(task));
}

}  // namespace tavro::platform
