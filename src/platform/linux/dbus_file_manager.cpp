/*
 * Shows a file in the desktop's file manager over the session bus, or opens its parent folder with
 * the default handler when that fails. A request first gets the bus, then asks the bus daemon
 * whether the service exists, and only then sends ShowItems. Since that call is not awaited, the
 * success returned means it was sent, not that a window appeared.
 */
#include <gio/gio.h>

#include <filesystem>

#include "core/unique_handle.h"
#include "platform/file_manager.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/opener.h"

namespace tavro::platform {

namespace {

constexpr const char* kService = "org.freedesktop.FileManager1";

using Variant = UniqueHandle<GVariant, g_variant_unref>;

std::string file_uri(const std::string& path) {
  GObjectPtr<GFile> f(g_file_new_for_path(path.c_str()));
  const UniqueHandle<char, g_free> uri(g_file_get_uri(f.get()));
  return uri ? uri.get() : "";
}

// Whether a FileManager1 service runs or can be started on the session bus. Asks only the
// bus daemon, which answers at once.
bool has_file_manager_service(GDBusConnection* bus) {
  // The first question finds a service that is already running, the second one that the bus can
  // start on demand.
  for (const char* method : {"NameHasOwner", "ListActivatableNames"}) {
    bool owner_query = std::string_view(method) == "NameHasOwner";
    Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", method,
                                              owner_query ? g_variant_new("(s)", kService) : nullptr, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    // A failed query settles nothing, so the next one is still asked. With 1000 ms for each, the
    // wait stays near two seconds at worst.
    if (!reply) continue;
    bool found = false;
    if (owner_query) {
      gboolean has = FALSE;
      g_variant_get(reply.get(), "(b)", &has);
      found = has;
    } else {
      GVariantIter* it = nullptr;
      const char* name = nullptr;
      g_variant_get(reply.get(), "(as)", &it);
      // "&s" borrows each name from the reply, so no name is freed here and the reply must outlive
      // the loop.
      while (g_variant_iter_loop(it, "&s", &name))
        if (std::string_view(name) == kService) found = true;
      g_variant_iter_free(it);
    }
    if (found) return true;
  }
  return false;
}

// "/home/a/x.txt" gives the URI of "/home/a"; a bare "x.txt" has no parent and gives that of the
// current directory.
std::string parent_uri(const std::string& path) {
  std::filesystem::path p(path);
  return file_uri(p.has_parent_path() ? p.parent_path().string() : std::string("."));
}

class DbusFileManager final : public FileManager {
 public:
  Result<void> show_item(const std::string& path) override {
    GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus || !has_file_manager_service(bus.get())) return open_with_default_handler(parent_uri(path));
    // Not awaited: the file manager may take seconds to start. Should the call fail, the
    // folder is opened instead.
    auto* fallback = new std::string(parent_uri(path));
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    // The message takes over the builder's contents, so the builder needs no clearing. The
    // callback owns the fallback string and does not use this object, which may be gone by then;
    // it needs a running main loop to be called.
    g_dbus_connection_call(
        bus.get(), kService, "/org/freedesktop/FileManager1", kService, "ShowItems", g_variant_new("(ass)", &uris, ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
          GError* e = nullptr;
          Variant r(g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res, &e));
          GErrorPtr error(e);
          if (error) (void)open_with_default_handler(*folder);
        },
        fallback);
    return {};
  }
};

}  // namespace

std::unique_ptr<FileManager> make_system_file_manager() { return std::make_unique<DbusFileManager>(); }

}  // namespace tavro::platform
