/*
 * Opens a URI with the desktop's default application, turning a failed launch into an error with
 * GIO's message or a fixed text.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.h"

namespace tavro::platform {

Result<void> open_with_default_handler(const std::string& uri) {
  GError* raw = nullptr;
  const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw);
  const GErrorPtr error(raw);
  if (launched) return {};
  return err(error ? std::string(error->message) : std::string("no default handler"));
}

}  // namespace tavro::platform
