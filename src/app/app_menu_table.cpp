/*
 * Holds the content of the menu bar as plain data and translates its shortcut texts into the
 * syntax GTK parses. build_app_menu walks the table in order, recursing into submenus, and makes
 * one widget per entry. Each item's accelerator goes through gtk_accelerator_text on its way to
 * gtk_accelerator_parse, while its id travels unchanged to the activation callback. The table is
 * built on first use and shared read-only afterwards.
 */
#include "app/app_menu_table.h"

#include <algorithm>
#include <cctype>

namespace vaxel {
namespace {

// An empty accelerator means no shortcut: add_accelerator returns before it parses anything.
MenuEntry item(std::string id, std::string label, std::string accelerator = {}) {
  return MenuEntry{MenuEntry::Kind::Item, std::move(id), std::move(label), std::move(accelerator), {}};
}

MenuEntry separator() { return MenuEntry{MenuEntry::Kind::Separator, {}, {}, {}, {}}; }

// The id stays empty because activation handlers are connected to items alone, so opening a
// submenu reports nothing.
MenuEntry submenu(std::string label, std::vector<MenuEntry> children) {
  return MenuEntry{MenuEntry::Kind::Submenu, {}, std::move(label), {}, std::move(children)};
}

// The order here is the order on screen. The ids are what activation reports, so renaming one
// changes the payload of the "menu" event, while a label can change freely.
std::vector<MenuEntry> build_table() {
  return {
      submenu("File",
              {
                  item("new", "New", "CmdOrCtrl+N"),
                  item("open", "Open...", "CmdOrCtrl+O"),
                  item("open_folder", "Open folder...", "CmdOrCtrl+Shift+O"),
                  item("search_folder", "Search in folder", "CmdOrCtrl+Shift+H"),
                  separator(),
                  item("save", "Save", "CmdOrCtrl+S"),
                  item("save_as", "Save as...", "CmdOrCtrl+Shift+S"),
                  item("history", "Version history..."),
                  item("autosave", "Autosave"),
                  item("remote_images", "Remote images"),
                  separator(),
                  item("close_pane", "Close pane", "CmdOrCtrl+W"),
                  separator(),
                  item("print", "Print...", "CmdOrCtrl+P"),
                  separator(),
                  item("quit", "Quit", "CmdOrCtrl+Q"),
              }),
      submenu("Insert",
              {
                  item("insert_image", "Image...", "CmdOrCtrl+Shift+I"),
                  item("insert_table", "Table..."),
                  item("insert_front_matter", "Front matter (YAML)", "CmdOrCtrl+Shift+Y"),
              }),
      submenu("Export",
              {
                  item("export_html", "HTML..."),
                  item("export_pdf", "PDF...", "CmdOrCtrl+Shift+E"),
                  item("export_docx", "Word (DOCX)..."),
                  item("export_odt", "OpenDocument (ODT)..."),
                  separator(),
                  item("pdf_settings", "Default PDF settings..."),
              }),
      submenu("View",
              {
                  item("toggle_sidebar", "Sidebar", "CmdOrCtrl+Shift+L"),
                  item("source", "Source mode", "CmdOrCtrl+/"),
                  item("toggle_terminal", "Terminal", "CmdOrCtrl+Shift+T"),
                  item("split_terminal", "Split terminal"),
                  item("toggle_split", "Split view", "CmdOrCtrl+Backslash"),
                  item("switch_pane", "Switch pane", "F6"),
                  item("swap_panes", "Swap panes", "CmdOrCtrl+Shift+Backslash"),
                  separator(),
                  submenu("Theme",
                          {
                              item("theme_auto", "Automatic"),
                              item("theme_github", "GitHub"),
                              item("theme_newsprint", "Newsprint"),
                              item("theme_night", "Night"),
                              item("theme_slate", "Slate"),
                          }),
                  submenu("Spellcheck",
                          {
                              item("spell_off", "Off"),
                              item("spell_en", "English"),
                              item("spell_it", "Italian"),
                              item("spell_both", "English and Italian"),
                          }),
              }),
      submenu("Help",
              {
                  item("help", "Shortcuts and tips", "F1"),
                  item("about", "About vaxel"),
              }),
  };
}

// Key names of the accelerator texts that GTK spells differently.
std::string gtk_key_name(std::string_view key) {
  if (key == "/") return "slash";
  if (key == "Backslash" || key == "\\") return "backslash";
  // A single letter is lowered because Shift is carried by its own modifier: "O" gives "o" with or
  // without it. The cast keeps a byte above 127 from reaching tolower as a negative value, which
  // is undefined.
  if (key.size() == 1) {
    return std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(key[0]))));
  }
  // Longer names such as "F1" and "F6" are already GTK's own and pass through.
  return std::string(key);
}

}  // namespace

// The local static is initialised once, even with concurrent first calls, and the reference stays
// valid until static destruction at exit.
const std::vector<MenuEntry>& app_menu_table() {
  static const std::vector<MenuEntry> table = build_table();
  return table;
}

// Peels modifiers off the front until the key remains. "CmdOrCtrl+Shift+Backslash" yields
// "<Primary>", then "<Shift>", leaves "Backslash" and returns "<Primary><Shift>backslash".
std::string gtk_accelerator_text(std::string_view accelerator) {
  std::string modifiers;
  std::string_view rest = accelerator;
  for (;;) {
    auto plus = rest.find('+');
    // A trailing "+" is the key itself (e.g. "Ctrl++"), not a separator.
    if (plus == std::string_view::npos || plus + 1 == rest.size()) break;
    auto part = rest.substr(0, plus);
    // Modifier names are matched exactly, case included.
    if (part == "CmdOrCtrl" || part == "CommandOrControl" || part == "Ctrl" || part == "Control") {
      modifiers += "<Primary>";
    } else if (part == "Shift") {
      modifiers += "<Shift>";
    } else if (part == "Alt") {
      modifiers += "<Alt>";
    } else {
      // One unknown modifier voids the whole text rather than binding a different shortcut. The
      // item then has no accelerator but still works by click.
      return {};
    }
    rest = rest.substr(plus + 1);
  }
  // Reached with empty input alone, since the loop stops before cutting off a trailing "+".
  if (rest.empty()) return {};
  return modifiers + gtk_key_name(rest);
}

}  // namespace vaxel
