/* The peer of the terminal benchmark: a bare WebKitGTK window showing one
 * xterm.js terminal (the page given as a file path), which prints the page's
 * JSON result on standard output and quits. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static void on_message(WebKitUserContentManager *m, WebKitJavascriptResult *result, gpointer data) {
  (void)m; (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("%s\n", text);
  g_free(text);
  fflush(stdout);
  gtk_main_quit();
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  WebKitUserContentManager *ucm = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(ucm, "bench");
  g_signal_connect(ucm, "script-message-received::bench", G_CALLBACK(on_message), NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-xterm");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm, NULL));
  WebKitSettings *settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  char *uri = g_filename_to_uri(argv[1], NULL, NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  g_free(uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
