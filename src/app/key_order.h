#pragma once
// Keys typed into the page reach it in the order typed, shortcuts included.
//
// GtkWindow tries its accelerators before the focus widget sees a key, while the
// web view hands keys to its web process one at a time. A menu accelerator
// pressed right after some typing would then act before the page had those keys.
// With the web view focused, a key press goes to the web view first; a key the
// page leaves unhandled comes back from WebKit as a new event, and only then
// reaches the accelerators (and the window's own key bindings).
#include <gtk/gtk.h>

namespace vaxel {

// Routes `window`'s key presses as above while `view`, or a widget inside it,
// has the focus. Other focus widgets keep GTK's usual order.
void give_view_keys_first(GtkWindow* window, GtkWidget* view);

}  // namespace vaxel
