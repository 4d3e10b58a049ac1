#pragma once
// The application menu as data: five menus of items whose ids are the page's
// action ids. Kept free of GTK so the table itself can be checked without a display.
#include <string>
#include <string_view>
#include <vector>

namespace vaxel {

struct MenuEntry {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;           // items only: the action id sent with the "menu" event
  std::string label;        // items and submenus; no access-key markers
  std::string accelerator;  // items only, as written ("CmdOrCtrl+Shift+O"); may be empty
  std::vector<MenuEntry> children;  // submenus only
};

// The five top-level menus in menu-bar order: File, Insert, Export, View, Help.
const std::vector<MenuEntry>& app_menu_table();

// Turns an accelerator text such as "CmdOrCtrl+Shift+Backslash" into GTK's
// accelerator syntax ("<Primary><Shift>backslash"); "" when it has no key.
std::string gtk_accelerator_text(std::string_view accelerator);

}  // namespace vaxel
