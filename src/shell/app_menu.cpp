/*
 * Builds the menu as plain data, an action, label and id per item, without touching any toolkit.
 */
#include "shell/app_menu.h"

#include "shell/app_events.h"

namespace tavro::shell {

std::vector<Submenu> build_app_menu(std::string_view product_name) {
  const std::string name = product_name.empty() ? "Tavro" : std::string(product_name);
  using A = MenuAction;
  // Only the Event item carries an id. It is the constant handle_menu_event compares with, so the
  // two cannot drift apart.
  return {
      {"File", {{A::CloseWindow, "Close", ""}, {A::Quit, "Quit " + name, ""}}},
      {"Edit",
       {{A::Undo, "Undo", ""},
        {A::Redo, "Redo", ""},
        {A::Separator, "", ""},
        {A::Cut, "Cu_t", ""},
        {A::Copy, "_Copy", ""},
        {A::Paste, "_Paste", ""},
        {A::SelectAll, "Select _All", ""}}},
      {"Window", {{A::Minimize, "_Minimize", ""}, {A::Maximize, "Ma_ximize", ""}, {A::CloseWindow, "Close", ""}}},
      {"Help",
       {{A::About, "About " + name, ""}, {A::Event, "Check for Updates\u2026", std::string(kCheckForUpdatesId)}}},
  };
}

}  // namespace tavro::shell
