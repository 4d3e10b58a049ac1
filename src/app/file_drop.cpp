/*
 * Takes over file drags from other programs on the web view and turns them into "window-drag-drop"
 * events of type "over", "leave" or "drop". install_file_drop connects one handler to each GTK
 * drag signal, all sharing one DropState. A drop takes two steps: on_drop requests the URI list,
 * and on_data later receives it, ends the drag and emits the paths. Each handler first returns
 * early for drags that are not its concern, so the web view's own handling still runs for them.
 */
#include "app/file_drop.h"

#include <memory>

namespace vaxel {
namespace {

constexpr char kUriList[] = "text/uri-list";

struct DropState {
  App* app;
  // True from on_drop until on_data gets the answer; on_leave emits nothing meanwhile.
  bool receiving = false;
};

// Only drags from other programs that carry files are ours; drags inside the page
// (moving text, reordering blocks) stay with the web view.
bool is_outside_file_drag(GtkWidget* widget, GdkDragContext* context) {
  // GTK knows the source widget only when the drag began in this program.
  if (gtk_drag_get_source_widget(context)) return false;
  GdkAtom uri_list = gdk_atom_intern_static_string(kUriList);
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  (void)widget;
  return false;
}

Json drop_event(const char* type, const Json& paths, GtkWidget* widget, int x, int y) {
  // The page expects physical pixels and divides by its device pixel ratio.
  int scale = gtk_widget_get_scale_factor(widget);
  // At scale 2, a pointer at (100, 50) is sent as (200, 100).
  return Json{{"type", type}, {"paths", paths}, {"position", Json{{"x", x * scale}, {"y", y * scale}}}};
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  if (!is_outside_file_drag(widget, context)) return FALSE;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  auto* state = static_cast<DropState*>(data);
  state->app->events->emit("window-drag-drop", drop_event("over", Json::array(), widget, x, y));
  // Stopping the emission keeps the web view's own handler from also acting on the drag.
  g_signal_stop_emission_by_name(widget, "drag-motion");
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  if (!is_outside_file_drag(widget, context)) return;
  auto* state = static_cast<DropState*>(data);
  if (!state->receiving)
    state->app->events->emit("window-drag-drop", Json{{"type", "leave"}, {"paths", Json::array()},
                                                      {"position", Json{{"x", 0}, {"y", 0}}}});
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  if (!is_outside_file_drag(widget, context)) return FALSE;
  static_cast<DropState*>(data)->receiving = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string(kUriList), time);
  g_signal_stop_emission_by_name(widget, "drag-drop");
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* state = static_cast<DropState*>(data);
  // Data that on_drop did not request is left to the web view.
  if (!state->receiving) return;
  state->receiving = false;
  Json paths = Json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u) {
      // The result is null for a URI that is not a local file; such entries are skipped and the
      // rest still count.
      std::unique_ptr<char, decltype(&g_free)> path(g_filename_from_uri(*u, nullptr, nullptr), g_free);
      if (path) paths.push_back(path.get());
    }
    g_strfreev(uris);
  }
  // With no usable path the source is told the drop failed, and the page gets no "drop" event. The
  // FALSE means the source is not asked to delete its files.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  if (!paths.empty()) state->app->events->emit("window-drag-drop", drop_event("drop", paths, widget, x, y));
}

}  // namespace

void install_file_drop(App& app, GtkWidget* view) {
  auto* state = new DropState{&app};
  g_signal_connect_data(view, "drag-motion", G_CALLBACK(on_motion), state, nullptr, GConnectFlags(0));
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
  g_signal_connect_swapped(view, "destroy", G_CALLBACK(+[](DropState* s) { delete s; }), state);
}

}  // namespace vaxel
