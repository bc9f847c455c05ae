/*
 * Checks which operations the built-in capability grants, how the capability parser treats
 * malformed JSON, and which identity and window values the configuration carries. Each
 * configuration is generated over a default-constructed asset table, so no page files are
 * involved. A grant depends on operation name, window label and local content together, and the
 * first test varies each of them.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "shell/app_config.h"
#include "shell/asset_table.h"
#include "shell/permissions.h"

namespace {

using tavro::shell::Permissions;

const Permissions& compiled() {
  // Both are static because the returned reference points into the configuration, which must
  // outlive the call. The table is declared first, so it is destroyed after the configuration
  // built from it.
  static const tavro::shell::AssetTable none{};
  static const auto config = tavro::shell::generated_context(none);
  return config->permissions;
}

TEST(Permissions, TheCompiledCapabilityGrantsTheInterfacesOperationsToMainOnly) {
  const Permissions& p = compiled();
  // The exact total catches a grant added or removed that neither list below names.
  EXPECT_EQ(p.size(), 106u);
  for (const char* op :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|is_fullscreen", "plugin:window|is_maximized",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize", "plugin:window|destroy",
        "plugin:window|set_focus", "plugin:window|show", "plugin:window|unminimize", "plugin:app|version",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart", "plugin:process|exit",
        "plugin:shell|open", "plugin:global-shortcut|register"}) {
    EXPECT_TRUE(p.allows(op, "main", true)) << op;
    EXPECT_FALSE(p.allows(op, "microsoft-sign-in", true)) << op;  // another window gets nothing
    EXPECT_FALSE(p.allows(op, "main", false)) << op;              // nor remote content
  }
  // Besides ungranted operations, this list holds near misses of a granted one: a trailing space
  // and a capital W must both fail, so names match whole and by case.
  for (const char* op :
       {"plugin:window|close", "plugin:window|hide", "plugin:window|minimize", "plugin:window|maximize",
        "plugin:window|toggle_maximize", "plugin:window|set_size", "plugin:window|set_title",
        "plugin:window|set_position", "plugin:window|create", "plugin:webview|create_webview", "plugin:shell|execute",
        "plugin:shell|spawn", "plugin:shell|kill", "plugin:global-shortcut|unregister_all", "plugin:fs|read_file",
        "plugin:window|is_fullscreen ", "plugin:Window|is_fullscreen", "plugin:", ""}) {
    EXPECT_FALSE(p.allows(op, "main", true)) << op;
  }
}

TEST(Permissions, MalformedCapabilities) {
  EXPECT_FALSE(Permissions::parse("not json"));
  EXPECT_FALSE(Permissions::parse(R"({"windows": "main", "operations": {}})"));
  EXPECT_FALSE(Permissions::parse(R"({"windows": ["main"], "operations": {"app": "version"}})"));
  // The key and the list entry join into the full name: "app" with "version" grants
  // "plugin:app|version" and no other operation of "app".
  auto p = Permissions::parse(R"({"windows": ["main"], "local": true, "operations": {"app": ["version"]}})");
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->allows("plugin:app|version", "main", true));
  EXPECT_FALSE(p->allows("plugin:app|name", "main", true));
}

TEST(Configuration, IdentityAndWindow) {
  static const tavro::shell::AssetTable none{};
  auto c = tavro::shell::generated_context(none);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->product_name, "Tavro");
  EXPECT_EQ(c->version, "0.5.0");
  EXPECT_EQ(c->identifier, "com.zentrilox.userapp");
  EXPECT_EQ(c->main_window.label, "main");
  EXPECT_EQ(c->main_window.title, "Tavro");
  EXPECT_EQ(c->main_window.width, 1280);
  EXPECT_EQ(c->main_window.height, 720);
  EXPECT_EQ(c->main_window.url, "index.html");
  EXPECT_EQ(c->updater.endpoints.size(), 2u);

  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, c->window_icon_png.data(), c->window_icon_png.size(), nullptr));
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  // The loader owns this pixbuf, so it is read before the loader is released and gets no unref of
  // its own.
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  g_object_unref(loader);
}

}  // namespace
