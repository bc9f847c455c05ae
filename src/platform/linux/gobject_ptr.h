#pragma once
// Owning pointer for GObject instances: one reference, dropped with g_object_unref when the
// owner goes. Adopt a reference you were given ("transfer full"); use `ref()` to take one of
// your own on a borrowed ("transfer none") object.
//
//   GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
//   auto settings = GObjectPtr<WebKitSettings>::ref(webkit_web_view_get_settings(view));
#include <glib-object.h>

#include <memory>

#include "core/unique_handle.h"

namespace tavro::platform {

template <class T>
class GObjectPtr : public UniqueHandle<T, g_object_unref> {
 public:
  using UniqueHandle<T, g_object_unref>::unique_ptr;
  static GObjectPtr ref(T* borrowed) {
    return GObjectPtr(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }
};

// GError owner: freed with g_error_free.
using GErrorPtr = UniqueHandle<GError, g_error_free>;

}  // namespace tavro::platform
