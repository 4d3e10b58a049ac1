#include "app/app_menu.h"

#include <memory>

#include "app/app_menu_table.h"

namespace vaxel {
namespace {

using ActivateFn = std::function<void(const std::string&)>;

inline constexpr std::string_view kNoWindowMessage = "application menu: no window to attach it to";
inline constexpr std::string_view kCreateFailedMessage = "application menu: could not create ";

// What one item's "activate" handler needs; freed with the item's signal handler.
struct ItemBinding {
  std::string id;
  std::shared_ptr<ActivateFn> on_activate;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* binding = static_cast<ItemBinding*>(data);
  (*binding->on_activate)(binding->id);
}

void free_binding(gpointer data, GClosure*) { delete static_cast<ItemBinding*>(data); }

// The symbol the same key gives with Shift on the current layout, when that differs
// and is not just the upper-case letter (GTK matches letters itself); else 0.
guint shifted_keyval(guint key, GdkModifierType mods) {
  if (!(mods & GDK_SHIFT_MASK) || gdk_keyval_to_lower(key) != gdk_keyval_to_upper(key)) return 0;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(display);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(keymap, key, &keys, &count)) return 0;
  std::unique_ptr<GdkKeymapKey, decltype(&g_free)> owned(keys, g_free);
  for (gint i = 0; i < count; ++i) {
    if (keys[i].level != 0) continue;
    guint shifted = 0;
    if (gdk_keymap_translate_keyboard_state(keymap, keys[i].keycode, GDK_SHIFT_MASK, keys[i].group, &shifted,
                                            nullptr, nullptr, nullptr) &&
        shifted != 0 && shifted != key) {
      return shifted;
    }
  }
  return 0;
}

void add_accelerator(GtkWidget* item, GtkAccelGroup* group, const std::string& text) {
  if (text.empty()) return;
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(gtk_accelerator_text(text).c_str(), &key, &mods);
  // A text GTK cannot parse only costs that item its accelerator.
  if (key == 0) return;
  gtk_widget_add_accelerator(item, "activate", group, key, mods, GTK_ACCEL_VISIBLE);
  // With Shift held, a key like backslash arrives as its shifted symbol (bar on
  // a US layout), which GTK does not match against the unshifted accelerator.
  if (guint shifted = shifted_keyval(key, mods); shifted != 0) {
    gtk_widget_add_accelerator(item, "activate", group, shifted, mods, GtkAccelFlags{});
  }
}

class MenuBuilder {
 public:
  MenuBuilder(GtkAccelGroup* group, std::shared_ptr<ActivateFn> on_activate)
      : group_(group), on_activate_(std::move(on_activate)) {}

  // Appends `entry` to `shell`; answers the failure of the first widget it could not make.
  Status append(GtkMenuShell* shell, const MenuEntry& entry) {
    auto widget = make(entry);
    if (!widget) return widget.failure();
    gtk_menu_shell_append(shell, *widget);
    return ok_status();
  }

 private:
  Result<GtkWidget*> make(const MenuEntry& entry) {
    switch (entry.kind) {
      case MenuEntry::Kind::Separator: return checked(gtk_separator_menu_item_new(), "a separator");
      case MenuEntry::Kind::Item: return make_item(entry);
      case MenuEntry::Kind::Submenu: return make_submenu(entry);
    }
    return fail("application menu: unknown entry");
  }

  Result<GtkWidget*> make_item(const MenuEntry& entry) {
    auto item = checked(gtk_menu_item_new_with_label(entry.label.c_str()), "item " + entry.id);
    if (!item) return item;
    g_signal_connect_data(*item, "activate", G_CALLBACK(on_item_activate),
                          new ItemBinding{entry.id, on_activate_}, free_binding, GConnectFlags{});
    add_accelerator(*item, group_, entry.accelerator);
    return item;
  }

  Result<GtkWidget*> make_submenu(const MenuEntry& entry) {
    auto item = checked(gtk_menu_item_new_with_label(entry.label.c_str()), "menu " + entry.label);
    if (!item) return item;
    GtkWidget* menu = gtk_menu_new();
    if (!menu) {
      gtk_widget_destroy(*item);
      return fail(std::string(kCreateFailedMessage) + "menu " + entry.label);
    }
    gtk_menu_set_accel_group(GTK_MENU(menu), group_);
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(*item), menu);
    for (const auto& child : entry.children) {
      if (auto status = append(GTK_MENU_SHELL(menu), child); !status) {
        gtk_widget_destroy(*item);
        return status.failure();
      }
    }
    return item;
  }

  static Result<GtkWidget*> checked(GtkWidget* widget, const std::string& what) {
    if (!widget) return fail(std::string(kCreateFailedMessage) + what);
    return widget;
  }

  GtkAccelGroup* group_;
  std::shared_ptr<ActivateFn> on_activate_;
};

}  // namespace

Result<GtkWidget*> build_app_menu(GtkWindow* window, std::function<void(const std::string& id)> on_activate) {
  if (!window) return fail(std::string(kNoWindowMessage));
  GtkWidget* bar = gtk_menu_bar_new();
  if (!bar) return fail(std::string(kCreateFailedMessage) + "the menu bar");
  g_object_ref_sink(bar);
  std::unique_ptr<GtkAccelGroup, decltype(&g_object_unref)> group(gtk_accel_group_new(), g_object_unref);

  MenuBuilder builder(group.get(), std::make_shared<ActivateFn>(std::move(on_activate)));
  for (const auto& menu : app_menu_table()) {
    if (auto status = builder.append(GTK_MENU_SHELL(bar), menu); !status) {
      // Nothing of a half-built menu is used.
      gtk_widget_destroy(bar);
      g_object_unref(bar);
      return status.failure();
    }
  }
  gtk_window_add_accel_group(window, group.get());
  gtk_widget_show_all(bar);
  // The caller's container takes the reference the bar is returned with.
  g_object_force_floating(G_OBJECT(bar));
  return bar;
}

void forward_menu_event(EventSink& events, std::string_view id) {
  try {
    events.emit(kMenuEvent, Json(std::string(id)));
  } catch (...) {
    // A lost emit loses that one click; nothing else happens.
  }
}

}  // namespace vaxel
