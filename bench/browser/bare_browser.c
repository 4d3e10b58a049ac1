/* The peer of the browser benchmark: a bare WebKitGTK view that loads about:blank,
 * then each address given on the command line in turn, and prints for each the
 * milliseconds from the load request until the page has set its title to
 * "loaded" (done from its load event). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>
#include <string.h>

static char **addresses;
static int count, next;
static gint64 started;

static gboolean load_next(gpointer view) {
  if (next >= count) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  started = g_get_monotonic_time();
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), addresses[next++]);
  return G_SOURCE_REMOVE;
}

static void on_title(WebKitWebView *view, GParamSpec *spec, gpointer data) {
  (void)spec; (void)data;
  const char *title = webkit_web_view_get_title(view);
  if (!title || strcmp(title, "loaded") != 0) return;
  printf("%.1f\n", (g_get_monotonic_time() - started) / 1000.0);
  fflush(stdout);
  g_timeout_add(300, load_next, view);
}

static void on_blank(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  g_signal_handlers_disconnect_by_func(view, on_blank, NULL);
  g_timeout_add(500, load_next, view);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  addresses = argv + 1;
  count = argc - 1;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
  WebKitWebContext *context = webkit_web_context_new_ephemeral();
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_blank), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
