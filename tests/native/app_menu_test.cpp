#include "app/app_menu.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "app/app_menu_table.h"
#include "gtk_display.h"

namespace vaxel {
namespace {

void collect_items(const std::vector<MenuEntry>& entries, std::vector<const MenuEntry*>& out) {
  for (const auto& e : entries) {
    if (e.kind == MenuEntry::Kind::Item) out.push_back(&e);
    if (e.kind == MenuEntry::Kind::Submenu) collect_items(e.children, out);
  }
}

std::vector<const MenuEntry*> all_items() {
  std::vector<const MenuEntry*> items;
  collect_items(app_menu_table(), items);
  return items;
}

TEST(AppMenuTable, FiveMenusWithThirtyEightUniqueIdsAndNoMnemonics) {
  std::vector<std::string> titles;
  for (const auto& m : app_menu_table()) titles.push_back(m.label);
  EXPECT_EQ(titles, (std::vector<std::string>{"File", "Insert", "Export", "View", "Help"}));

  auto items = all_items();
  std::set<std::string> ids;
  for (const auto* item : items) {
    EXPECT_TRUE(ids.insert(item->id).second) << "duplicate id " << item->id;
    EXPECT_EQ(item->label.find('_'), std::string::npos) << item->label;
    EXPECT_EQ(item->label.find('&'), std::string::npos) << item->label;
  }
  EXPECT_EQ(items.size(), 38u);

  // Theme and Spellcheck are the last two entries of View, after a separator.
  const auto& view = app_menu_table()[3].children;
  ASSERT_GE(view.size(), 3u);
  EXPECT_EQ(view[view.size() - 3].kind, MenuEntry::Kind::Separator);
  EXPECT_EQ(view[view.size() - 2].label, "Theme");
  EXPECT_EQ(view.back().label, "Spellcheck");
  EXPECT_EQ(view.back().children.back().id, "spell_both");
}

TEST(AppMenuTable, AcceleratorsParseInGtk) {
  // <Primary> is resolved through the display's keymap.
  if (!testing::ensure_gtk_display()) GTEST_SKIP() << "no X display and no Xvfb";
  struct Case {
    const char* id;
    const char* accel;
    guint key;
    GdkModifierType mods;
  };
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  const std::vector<Case> cases = {
      {"new", "CmdOrCtrl+N", GDK_KEY_n, ctrl},
      {"open_folder", "CmdOrCtrl+Shift+O", GDK_KEY_o, ctrl_shift},
      {"export_pdf", "CmdOrCtrl+Shift+E", GDK_KEY_e, ctrl_shift},
      {"source", "CmdOrCtrl+/", GDK_KEY_slash, ctrl},
      {"toggle_split", "CmdOrCtrl+Backslash", GDK_KEY_backslash, ctrl},
      {"swap_panes", "CmdOrCtrl+Shift+Backslash", GDK_KEY_backslash, ctrl_shift},
      {"switch_pane", "F6", GDK_KEY_F6, GdkModifierType{}},
      {"help", "F1", GDK_KEY_F1, GdkModifierType{}},
  };
  std::map<std::string, std::string> by_id;
  for (const auto* item : all_items()) by_id[item->id] = item->accelerator;
  for (const auto& c : cases) {
    EXPECT_EQ(by_id.at(c.id), c.accel) << c.id;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(gtk_accelerator_text(c.accel).c_str(), &key, &mods);
    EXPECT_EQ(key, c.key) << c.id;
    EXPECT_EQ(mods, c.mods) << c.id;
  }
  // Every accelerator of the table parses; items without one stay without.
  int with_accelerator = 0;
  for (const auto* item : all_items()) {
    if (item->accelerator.empty()) continue;
    ++with_accelerator;
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(gtk_accelerator_text(item->accelerator).c_str(), &key, &mods);
    EXPECT_NE(key, 0u) << item->id;
  }
  EXPECT_EQ(with_accelerator, 19);
  EXPECT_EQ(gtk_accelerator_text("Hyper+Q"), "");
}

struct RecordingSink : EventSink {
  std::vector<std::pair<std::string, Json>> events;
  void emit(std::string_view name, const Json& payload) override { events.emplace_back(name, payload); }
};

TEST(AppMenu, ForwardsOneMenuEventWithTheIdAsPayload) {
  RecordingSink sink;
  forward_menu_event(sink, "export_pdf");
  forward_menu_event(sink, "autosave");
  forward_menu_event(sink, "autosave");
  ASSERT_EQ(sink.events.size(), 3u);
  EXPECT_EQ(sink.events[0].first, "menu");
  EXPECT_EQ(sink.events[0].second, Json("export_pdf"));
  EXPECT_EQ(sink.events[2].second.dump(), "\"autosave\"");
}

GtkWidget* find_item(GtkWidget* shell, const std::string& label) {
  GtkWidget* found = nullptr;
  std::unique_ptr<GList, decltype(&g_list_free)> children(gtk_container_get_children(GTK_CONTAINER(shell)),
                                                           g_list_free);
  for (GList* l = children.get(); l && !found; l = l->next) {
    auto* w = GTK_WIDGET(l->data);
    if (!GTK_IS_MENU_ITEM(w) || GTK_IS_SEPARATOR_MENU_ITEM(w)) continue;
    if (label == gtk_menu_item_get_label(GTK_MENU_ITEM(w))) return w;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) found = find_item(sub, label);
  }
  return found;
}

// True when both symbols sit on one physical key of the current layout.
bool same_key(guint a, guint b) {
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  GdkKeymapKey* ka = nullptr;
  GdkKeymapKey* kb = nullptr;
  gint na = 0, nb = 0;
  bool same = gdk_keymap_get_entries_for_keyval(keymap, a, &ka, &na) &&
              gdk_keymap_get_entries_for_keyval(keymap, b, &kb, &nb) && ka[0].keycode == kb[0].keycode;
  g_free(ka);
  g_free(kb);
  return same;
}

TEST(AppMenu, BuiltBarActivatesByClickAndByAccelerator) {
  if (!testing::ensure_gtk_display()) GTEST_SKIP() << "no X display and no Xvfb";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  std::vector<std::string> activated;
  auto bar = build_app_menu(GTK_WINDOW(window), [&](const std::string& id) { activated.push_back(id); });
  ASSERT_TRUE(bar.ok()) << bar.error();
  gtk_container_add(GTK_CONTAINER(window), *bar);
  gtk_widget_show_all(window);

  std::unique_ptr<GList, decltype(&g_list_free)> menus(gtk_container_get_children(GTK_CONTAINER(*bar)),
                                                        g_list_free);
  EXPECT_EQ(g_list_length(menus.get()), 5u);

  GtkWidget* night = find_item(*bar, "Night");
  ASSERT_NE(night, nullptr);
  gtk_menu_item_activate(GTK_MENU_ITEM(night));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_e,
                                        static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_F6, GdkModifierType{}));
  // Ctrl+Shift+P is the page's palette, not a menu accelerator.
  EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_p,
                                         static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_EQ(activated, (std::vector<std::string>{"theme_night", "export_pdf", "switch_pane"}));

  // Ctrl+Shift+Backslash arrives as Ctrl+Shift+bar on layouts where bar is shifted backslash.
  if (same_key(GDK_KEY_backslash, GDK_KEY_bar)) {
    activated.clear();
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_bar,
                                          static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    EXPECT_EQ(activated, (std::vector<std::string>{"swap_panes"}));
  }
  gtk_widget_destroy(window);
}

TEST(AppMenu, RefusesToBuildWithoutAWindow) {
  auto bar = build_app_menu(nullptr, [](const std::string&) {});
  ASSERT_FALSE(bar.ok());
  EXPECT_FALSE(bar.error().empty());
}

}  // namespace
}  // namespace vaxel
