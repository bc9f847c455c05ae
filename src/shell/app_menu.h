#pragma once
// The application menu: File, Edit, Window, Help, in that order. The submenus' own labels
// have no access key; item labels use GTK's "_" before the access key's letter.
#include <string>
#include <string_view>
#include <vector>

namespace tavro::shell {

enum class MenuAction {
  CloseWindow,
  Quit,
  Undo,
  Redo,
  Separator,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Minimize,
  Maximize,
  About,
  Event,  // no action of its own: handed to handle_menu_event with `id`
};

struct MenuItem {
  MenuAction action;
  std::string label;
  std::string id;  // for MenuAction::Event
};

struct Submenu {
  std::string label;
  std::vector<MenuItem> items;
};

// {name} in "Quit {name}" and "About {name}" is `product_name`, or "Tavro" when empty.
std::vector<Submenu> build_app_menu(std::string_view product_name);

}  // namespace tavro::shell
