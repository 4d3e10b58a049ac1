#include "app/key_order.h"

namespace vaxel {
namespace {

gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer view) {
  auto* window = GTK_WINDOW(widget);
  GtkWidget* focus = gtk_window_get_focus(window);
  auto* web_view = static_cast<GtkWidget*>(view);
  if (!focus || (focus != web_view && !gtk_widget_is_ancestor(focus, web_view))) return FALSE;
  // A fresh key: the web view queues it for the page and answers handled. A key
  // the page left unhandled, sent back by WebKit: the web view passes it on and
  // it ends here, where GTK's own order would have started.
  if (gtk_window_propagate_key_event(window, event)) return TRUE;
  if (gtk_window_activate_key(window, event)) return TRUE;
  // What GtkWindow's handler would do last; returning FALSE instead would make
  // it run again and hand the key to the page a second time.
  gtk_bindings_activate_event(G_OBJECT(window), event);
  return TRUE;
}

}  // namespace

void give_view_keys_first(GtkWindow* window, GtkWidget* view) {
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), view);
}

}  // namespace vaxel
