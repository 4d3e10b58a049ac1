#include "app/main_window.h"

#include <cstdint>
#include <memory>
#include <string>

#include "app/app_menu.h"
#include "app/asset_scheme.h"
#include "app/command_channel.h"
#include "app/file_drop.h"
#include "app/key_order.h"
#include "app/page_origin.h"
#include "assets/asset_table.h"
#include "platform/app_folders.h"

namespace vaxel {
namespace {

constexpr char kCloseScript[] = "return window.__vaxel ? await window.__vaxel.closeRequested() : true;";

void destroy_window(App& app) {
  app.close_confirmed = true;
  if (app.window) gtk_widget_destroy(GTK_WIDGET(app.window));
}

void on_close_answer(GObject* source, GAsyncResult* result, gpointer data) {
  App& app = *static_cast<App*>(data);
  app.close_pending = false;
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // A page that cannot answer must not hold the window open.
  bool allow = error || !value || jsc_value_to_boolean(value);
  if (error) g_error_free(error);
  if (value) g_object_unref(value);
  if (allow) destroy_window(app);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (app.close_confirmed || !app.view) return FALSE;
  if (!webkit_web_view_get_is_web_process_responsive(app.view)) return FALSE;
  if (!app.close_pending) {
    app.close_pending = true;
    webkit_web_view_call_async_javascript_function(app.view, kCloseScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_close_answer, &app);
  }
  return TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
  App& app = *static_cast<App*>(data);
  app.window = nullptr;
  app.view = nullptr;
  app.command_context.main_window = nullptr;
  app.command_context.main_view = nullptr;
  gtk_main_quit();
}

gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  App& app = *static_cast<App*>(data);
  app.events->emit("window-focus", Json(event->in != 0));
  return FALSE;
}

// The main view never leaves the embedded page. Links the user opens on purpose
// (a new-window target, or a click with Ctrl or Shift) go to the system's
// handler when the opener's scope allows them.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  if (uri && is_page_url(uri) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The page's previews are srcdoc frames sandboxed without scripts: they may show
  // their content, and nothing else may load into a frame.
  if (uri && std::string_view(uri) == kPreviewFrameUrl && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  bool deliberate = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (uri && deliberate && webkit_navigation_action_is_user_gesture(action) && open_url_allowed(uri))
    g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Two ends this close together mean the page dies as it starts: restarting it
// again would only loop.
constexpr std::int64_t kRestartLoopWindowUs = 10 * G_USEC_PER_SEC;
constexpr char kPageStoppedAgain[] =
    "The editor stopped again just after it was restarted. vaxel will close.";

void give_up_on_page(App& app) {
  GtkWidget* dialog = gtk_message_dialog_new(app.window, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             kPageStoppedAgain);
  gtk_window_set_title(GTK_WINDOW(dialog), app.context.product_name.c_str());
  g_signal_connect_swapped(dialog, "response", G_CALLBACK(+[](App* a) { destroy_window(*a); }), &app);
  gtk_widget_show_all(dialog);
}

// The web process ended (a crash, or the system's memory limit): the window would
// keep showing its last frame and answer nothing. The page is loaded again in a
// new process; the address tells it why, so it can say so.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  App& app = *static_cast<App*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || app.close_confirmed) return;
  // The shells belonged to the page that ended: a new page starts with no
  // terminal and could never reach them, so they are ended now, not left
  // running unseen until the program quits.
  hang_up_all_terminal_sessions(app.terminal);
  std::int64_t now = g_get_monotonic_time();
  bool looping = app.page_restarted_at_us != 0 && now - app.page_restarted_at_us < kRestartLoopWindowUs;
  app.page_restarted_at_us = now;
  if (looping) {
    give_up_on_page(app);
    return;
  }
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory" : "crash";
  webkit_web_view_load_uri(view, (std::string(kStartUrl) + "?restarted=" + why).c_str());
}

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<App*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  App& app = *static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.context.product_name.c_str());
  webkit_application_info_set_version(info, 0, 6, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), &app);
}

// The web process weighs its own memory on this period by reading every mapping
// in /proc/self/smaps on its main thread: with a large document open that is
// thousands of mappings and tens of milliseconds in which no frame is drawn, every
// 30 s by default. The page's memory grows only with what the user opens or types,
// and the system's own memory pressure still reaches the page within seconds (the
// program's process watches it), so a check every few minutes loses nothing.
constexpr double kPageMemoryCheckSeconds = 300;

// Local storage and the rest of the page's website data live in the data folder,
// so preferences survive restarts and stay out of other programs' folders.
WebKitWebContext* create_web_context(App& app) {
  auto data = data_folder();
  std::string base = data ? *data + "/webkit" : temp_folder() + "/vaxel-webkit";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", (base + "/cache").c_str(), nullptr);
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, kPageMemoryCheckSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (app.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &app);
  }
  register_asset_scheme(app, context);
  return context;
}

void set_window_icon(GtkWindow* window) {
  auto icon = find_asset("/icon.png");
  if (!icon) return;
  std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(gdk_pixbuf_loader_new(), g_object_unref);
  if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon->bytes.data()), icon->bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader.get(), nullptr)) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(window, pixbuf);
  }
}

WebKitWebView* create_view(App& app) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_command_channel(app, manager);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE,
      "enable-write-console-messages-to-stdout", app.automation ? TRUE : FALSE, "enable-back-forward-navigation-gestures",
      FALSE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context,
                                            "user-content-manager", manager, "settings", settings,
                                            "is-controlled-by-automation", app.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
  install_file_drop(app, GTK_WIDGET(view));
  // WebDriver's quit closes the view; that ends the program.
  g_signal_connect_swapped(view, "close", G_CALLBACK(+[](App* a) { destroy_window(*a); }), &app);
  return view;
}

}  // namespace

void start_page(App& app) {
  app.web_context = create_web_context(app);
  app.view = create_view(app);
  // Held by the app until the window takes it: the view is created before its window.
  g_object_ref_sink(app.view);
  webkit_web_view_load_uri(app.view, std::string(kStartUrl).c_str());
}

Status create_main_window(App& app) {
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &app.system_prefers_dark, nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  app.window = GTK_WINDOW(window);
  const WindowConfig& cfg = app.context.window;
  gtk_window_set_title(app.window, cfg.title.c_str());
  gtk_window_set_default_size(app.window, cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(app.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  set_window_icon(app.window);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  auto menu = build_app_menu(app.window, [&app](const std::string& id) { forward_menu_event(*app.events, id); });
  if (!menu) {
    gtk_widget_destroy(window);
    app.window = nullptr;
    return menu.failure();
  }
  gtk_box_pack_start(GTK_BOX(box), *menu, FALSE, FALSE, 0);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(app.view));
  g_object_unref(app.view);
  gtk_box_pack_end(GTK_BOX(box), overlay, TRUE, TRUE, 0);
  give_view_keys_first(app.window, GTK_WIDGET(app.view));

  app.command_context.main_window = app.window;
  app.command_context.main_view = app.view;

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &app);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &app);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), &app);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus), &app);

  gtk_widget_show_all(window);
  gtk_widget_grab_focus(GTK_WIDGET(app.view));
  return ok_status();
}

}  // namespace vaxel
