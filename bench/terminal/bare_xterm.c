/* The peer of the terminal benchmark: a bare WebKitGTK window, default settings,
 * that loads one URL (the bench's xterm.js page on a loopback server). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) return 2;
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare-xterm");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 900);
  GtkWidget *view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* Taken as given: a file path turned into a URI would escape the '#' that
   * carries the page's parameters. */
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
