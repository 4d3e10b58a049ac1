/* The peer of the startup benchmark: a bare WebKitGTK window that loads a
 * one-line page and prints, as JSON, the epoch milliseconds of the page's first
 * contentful paint, then quits after a short settle time. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static const char *kPage =
    "<!doctype html><p>bare</p><script>"
    "new PerformanceObserver((l)=>{for(const e of l.getEntries()) if(e.name==='first-contentful-paint')"
    "webkit.messageHandlers.bench.postMessage(String(Date.now()-performance.now()+e.startTime));})"
    ".observe({type:'paint',buffered:true});</script>";

static void on_message(WebKitUserContentManager *m, WebKitJavascriptResult *result, gpointer data) {
  (void)m; (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("{\"firstPaintEpochMs\": %s}\n", text);
  g_free(text);
  fflush(stdout);
  g_timeout_add(1500, (GSourceFunc)gtk_main_quit, NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "http://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
