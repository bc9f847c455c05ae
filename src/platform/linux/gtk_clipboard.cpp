// The clipboard through GTK: the CLIPBOARD selection, served by this process while it owns it.
#include <gtk/gtk.h>

#include <cstring>
#include <memory>

#include "core/unique_handle.h"
#include "platform/clipboard.h"
#include "platform/ui_thread.h"

namespace tavro::platform {
namespace {

// The target that KDE's and several other clipboard managers read to keep a value out of
// their history.
constexpr const char* kPasswordHintTarget = "x-kde-passwordManagerHint";
constexpr const char kPasswordHintValue[] = "secret";
enum Info : guint { kTextInfo = 1, kHintInfo = 2 };

// The text this process offers; wiped when GTK lets go of it.
struct Offered {
  std::string text;
  ~Offered() {
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  }
};

void serve(GtkClipboard*, GtkSelectionData* data, guint info, gpointer user) {
  const auto* offered = static_cast<const Offered*>(user);
  if (info == kHintInfo) {
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(kPasswordHintValue), sizeof kPasswordHintValue - 1);
    return;
  }
  gtk_selection_data_set_text(data, offered->text.data(), static_cast<gint>(offered->text.size()));
}

void release(GtkClipboard*, gpointer user) { delete static_cast<Offered*>(user); }

class GtkSystemClipboard final : public Clipboard {
 public:
  Take place_secret_text(std::string_view text) override {
    GtkClipboard* cb = clipboard();
    if (!cb) return Take::Failed;
    const UniqueHandle<GtkTargetList, gtk_target_list_unref> list(gtk_target_list_new(nullptr, 0));
    gtk_target_list_add_text_targets(list.get(), kTextInfo);
    gtk_target_list_add(list.get(), gdk_atom_intern_static_string(kPasswordHintTarget), 0, kHintInfo);
    gint n = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list.get(), &n);
    auto* offered = new Offered{std::string(text)};
    // FALSE: the selection could not be taken; GTK then keeps no reference to `offered`.
    const gboolean taken = gtk_clipboard_set_with_data(cb, targets, static_cast<guint>(n), serve, release, offered);
    gtk_target_table_free(targets, n);
    if (!taken) {
      delete offered;
      return Take::Held;
    }
    // No gtk_clipboard_set_can_store: a clipboard manager is not asked to keep the secret
    // after the application exits.
    return Take::Placed;
  }

  void read_text(std::function<void(std::optional<std::string>)> done) override {
    GtkClipboard* cb = clipboard();
    if (!cb) {
      done(std::nullopt);
      return;
    }
    auto* boxed = new std::function<void(std::optional<std::string>)>(std::move(done));
    gtk_clipboard_request_text(
        cb,
        [](GtkClipboard*, const gchar* text, gpointer p) {
          std::unique_ptr<std::function<void(std::optional<std::string>)>> f(
              static_cast<std::function<void(std::optional<std::string>)>*>(p));
          try {
            (*f)(text ? std::optional<std::string>(text) : std::nullopt);
          } catch (...) {
          }
        },
        boxed);
  }

  void write_empty() override {
    if (GtkClipboard* cb = clipboard()) gtk_clipboard_set_text(cb, "", 0);
  }

  void after(std::chrono::milliseconds delay, std::function<void()> task) override {
    post_to_ui_after(delay, std::move(task));
  }

 private:
  static GtkClipboard* clipboard() {
    GdkDisplay* display = gdk_display_get_default();
    return display ? gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD) : nullptr;
  }
};

}  // namespace

std::unique_ptr<Clipboard> make_system_clipboard() { return std::make_unique<GtkSystemClipboard>(); }

}  // namespace tavro::platform
