#include "platform/opener.h"

#include <gio/gio.h>

namespace tavro::platform {

Result<void> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no default handler";
  g_clear_error(&error);
  return err(text);
}

}  // namespace tavro::platform
