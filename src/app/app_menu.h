#pragma once
// The window's menu bar. It only reports clicks: every item's id is a page action
// id, and each activation (click or accelerator) becomes one "menu" event.
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "bridge/event_sink.h"
#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kMenuEvent = "menu";

// Builds the menu bar from the menu table and adds its accelerator group to
// `window`. With the web view focused, keys reach the page first (key_order.h).
// The caller packs the returned bar above the web view. `on_activate` is called
// on the main thread with the item id, once per activation.
Result<GtkWidget*> build_app_menu(GtkWindow* window, std::function<void(const std::string& id)> on_activate);

// Emits the event "menu" with the item id as its payload; a failed emit is ignored.
void forward_menu_event(EventSink& events, std::string_view id);

}  // namespace vaxel
