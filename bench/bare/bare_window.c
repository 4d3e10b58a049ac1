/* The peers' window: a bare WebKitGTK window of the program's size that loads
 * one page (a one-line editable page, or the HTML file given as the first
 * argument) and nothing else. Started by WebKitWebDriver like the program, so
 * both are launched, driven and timed the same way. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdlib.h>

/* Marks its first painted frame the way the program marks the end of its
 * start-up: the task after the next animation frame. */
static const char *kOneLinePage =
    "<!doctype html><div contenteditable>bare</div><script>"
    "requestAnimationFrame(()=>setTimeout(()=>{"
    "document.documentElement.dataset.startupPainted=String(Math.round(performance.now()));}));"
    "</script>";

static WebKitWebView *main_view;

static WebKitWebView *on_create_view(WebKitAutomationSession *session, gpointer data) {
  (void)session; (void)data;
  return main_view;
}

static void on_automation_started(WebKitWebContext *context, WebKitAutomationSession *session, gpointer data) {
  (void)context; (void)data;
  WebKitApplicationInfo *info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), NULL);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  const char *page = NULL;
  for (int i = 1; i < argc; i++)
    if (argv[i][0] != '-') page = argv[i];
  gboolean automation = getenv("WEBKIT_INSPECTOR_SERVER") != NULL;

  WebKitWebContext *context = webkit_web_context_get_default();
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), NULL);
  }
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 760);
  main_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                           "is-controlled-by-automation", automation, NULL));
  WebKitSettings *settings = webkit_web_view_get_settings(main_view);
  webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(main_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  /* WebDriver's quit closes the view; that ends the program. */
  g_signal_connect_swapped(main_view, "close", G_CALLBACK(gtk_widget_destroy), window);
  if (page) {
    char *uri = g_filename_to_uri(page, NULL, NULL);
    webkit_web_view_load_uri(main_view, uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(main_view, kOneLinePage, "http://localhost/");
  }
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
