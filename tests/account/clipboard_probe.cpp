// A second X client for the clipboard test: reads one target of the CLIPBOARD selection, or
// owns it with a text for a while.
//   clipboard_probe read TARGET    prints the target's bytes; exit 3 when there are none
//   clipboard_probe own TEXT MS    holds TEXT as the clipboard for MS milliseconds
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv) || argc < 3) return 2;
  GtkClipboard* cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (std::strcmp(argv[1], "read") == 0) {
    GtkSelectionData* data = gtk_clipboard_wait_for_contents(cb, gdk_atom_intern(argv[2], FALSE));
    if (!data) return 3;
    gint n = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &n);
    if (n < 0) return 3;
    std::fwrite(bytes, 1, static_cast<size_t>(n), stdout);
    gtk_selection_data_free(data);
    return 0;
  }
  if (std::strcmp(argv[1], "own") == 0 && argc == 4) {
    gtk_clipboard_set_text(cb, argv[2], -1);
    g_timeout_add(
        static_cast<guint>(std::atoi(argv[3])),
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
  }
  return 2;
}
