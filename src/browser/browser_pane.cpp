/*
 * Runs one web view laid over the main view. Its BrowserPane record hangs on the overlay as object
 * data, where the commands find it again and whose removal tears the pane down. browser_show
 * creates the pane or reveals it; signal handlers filter navigation, send address and title to the
 * page as events, and place the view from the stored bounds. A finished download leads to a save
 * question and then a move. Widget work stays on the main thread, while the move after the user's
 * answer gets a thread of its own.
 */
#include "browser/browser_pane.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <thread>

#include "bridge/event_sink.h"
#include "browser/browser_downloads.h"
#include "browser/browser_url.h"
#include "platform/app_folders.h"

namespace vaxel {
namespace {

// The pane is found by this key on the main view's overlay; nothing else holds it.
constexpr char kBrowserLabel[] = "browser";

// What the pane's handlers need; lives as long as the pane's web view.
struct BrowserPane {
  // Becomes null when the window destroys the view first, which tells free_pane not to touch it.
  WebKitWebView* view = nullptr;
  // Not owned; its zoom level scales the bounds.
  WebKitWebView* main_view = nullptr;
  GtkOverlay* overlay = nullptr;
  // An owned reference, released in free_pane after the view is gone.
  WebKitWebContext* web_context = nullptr;
  // In the page's CSS pixels, clamped before they are stored.
  BrowserBounds bounds;
  // The overlay's handler receives the pane as its data, so it is disconnected by this id before
  // the pane is freed.
  gulong position_handler = 0;
  EventSink* events = nullptr;
  std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> ask_save_path;
};

// Downloads may outlive the pane, so each keeps its own copy of these.
struct DownloadServices {
  EventSink* events = nullptr;
  std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> ask_save_path;
};

PendingDownloads& pending_downloads() {
  // One registry for the process: on_decide_destination fills it and on_download_finished empties
  // it, with the download object as their only link.
  static PendingDownloads pending;
  return pending;
}

// Null when there is no main view or its parent is not an overlay; find_pane then reports no pane,
// and browser_show fails.
GtkOverlay* main_overlay(CommandContext& context) {
  if (!context.main_view) return nullptr;
  GtkWidget* parent = gtk_widget_get_parent(GTK_WIDGET(context.main_view));
  return parent && GTK_IS_OVERLAY(parent) ? GTK_OVERLAY(parent) : nullptr;
}

BrowserPane* find_pane(CommandContext& context) {
  GtkOverlay* overlay = main_overlay(context);
  return overlay ? static_cast<BrowserPane*>(g_object_get_data(G_OBJECT(overlay), kBrowserLabel)) : nullptr;
}

// Called from the main thread and from the thread that moves a file, which the sink's emit allows.
void emit_download(EventSink* events, const DownloadNotice& notice) {
  if (events) events->emit("browser-download", Json{{"message", notice.message}, {"error", notice.error}});
}

// ---- downloads ----------------------------------------------------------

std::string default_save_suggestion(const std::string& name) {
  // The special folder may be unset, or configured but absent on disk; the home folder then stands
  // in.
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string folder = downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR) ? downloads : g_get_home_dir();
  return folder + "/" + name;
}

// Chooses the staging path before anything is written. TRUE tells WebKit the destination is
// settled here. When no folder can be made the download is cancelled, which WebKit signals as
// failed and then finished, so the page still gets a notice.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::uint64_t number = next_download_number();
  auto root = local_data_folder();
  if (!root) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string folder = staging_folder(*root + "/downloads", static_cast<long>(getpid()), number);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::string staged = folder + "/" + safe_download_name(suggested ? suggested : "");
  // This entry is what later marks the download as staged and tells where its file lies.
  pending_downloads().add(download, staged);
  gchar* uri = g_filename_to_uri(staged.c_str(), nullptr, nullptr);
  if (uri) webkit_download_set_destination(download, uri);
  g_free(uri);
  // Process ids recur and numbers restart at 0, so a folder left by an earlier run may already
  // hold this name; overwriting lets the download go on.
  webkit_download_set_allow_overwrite(download, TRUE);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  // WebKit emits "finished" after "failed" as well, so the failure is only marked here and
  // reported there, once.
  g_object_set_data(G_OBJECT(download), "vaxel-failed", GINT_TO_POINTER(1));
}

// The common end of staged and unstaged downloads. A failure clears the staging folder and
// notifies the page; a success goes to save_downloaded_file, after asking for a path where that is
// possible.
void finish_browser_download(const DownloadServices& services, const std::string& path, bool staged,
                             const std::string& name, bool success) {
  if (!success) {
    if (staged) {
      std::error_code ec;
      std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
    emit_download(services.events, {kDownloadFailedMessage, true});
    return;
  }
  // A staged file lies in a folder about to be removed, so the user's download folder is proposed;
  // an unstaged file is proposed in the folder where it already is.
  std::string suggestion = staged ? default_save_suggestion(name)
                                  : std::filesystem::path(path).parent_path().string() + "/" + name;
  // With nobody to ask, no target is passed: an unstaged file stays and is reported, a staged one
  // is discarded without a notice.
  if (!services.ask_save_path) {
    if (auto notice = save_downloaded_file(std::nullopt, path, staged)) emit_download(services.events, *notice);
    return;
  }
  // The answer may arrive after `services` has been freed along with the download's signal
  // connection, so the callbacks copy what they use. The sink is only borrowed and has to outlive
  // the detached thread.
  EventSink* events = services.events;
  services.ask_save_path(suggestion, [events, path, staged](std::optional<std::string> target) {
    // The move may cross file systems; it runs off the main thread.
    std::thread([events, path, staged, target] {
      if (auto notice = save_downloaded_file(target, path, staged)) emit_download(events, *notice);
    }).detach();
  });
}

void on_download_finished(WebKitDownload* download, gpointer data) {
  const auto& services = *static_cast<DownloadServices*>(data);
  bool success = g_object_get_data(G_OBJECT(download), "vaxel-failed") == nullptr;
  // Taken before success is looked at, so a failed download leaves no entry behind and its folder
  // can still be cleared.
  if (auto staged = pending_downloads().take(download)) {
    finish_browser_download(services, *staged, true, safe_download_name(*staged), success);
    return;
  }
  const char* destination = webkit_download_get_destination(download);
  if (!destination) {
    emit_download(services.events, {kDownloadFailedMessage, true});
    return;
  }
  gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
  // g_filename_from_uri returns null for text that is not a file URI; the destination is then used
  // as it stands.
  std::string final_path = path ? path : destination;
  g_free(path);
  // The request's address serves only to derive a name; the file itself is at `final_path`.
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  finish_browser_download(services, final_path, false, download_name_from_url(uri ? uri : "", final_path), success);
}

// GLib calls this when the signal connection ends, either by disconnecting or with the object it
// belongs to.
void free_services(gpointer data, GClosure*) { delete static_cast<DownloadServices*>(data); }

// Runs once for each download of the pane's context and connects its signals. The services are
// copied again because the context's copy goes away with the context, while the download may still
// be running.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto& services = *static_cast<DownloadServices*>(data);
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect_data(download, "finished", G_CALLBACK(on_download_finished), new DownloadServices(services),
                        free_services, GConnectFlags(0));
}

// ---- navigation ---------------------------------------------------------

void navigate(BrowserPane& pane, const std::string& url) { webkit_web_view_load_uri(pane.view, url.c_str()); }

// A pop-up opens in the pane itself; no second window ever opens.
void open_in_pane(BrowserPane& pane, const char* uri) {
  if (!uri) return;
  // An address that normalize_browser_url refuses is dropped, and the pane stays on its current
  // page.
  if (auto url = normalize_browser_url(uri)) navigate(pane, *url);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto& pane = *static_cast<BrowserPane*>(data);
  // FALSE leaves responses to WebKit's default handling. They must leave here, because the cast
  // below is valid only for navigation and new-window decisions.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The new window is refused and its address loaded in this view instead; that load returns
    // here as an ordinary navigation and goes through the check below.
    webkit_policy_decision_ignore(decision);
    open_in_pane(pane, uri);
    return TRUE;
  }
  // Links, redirects, history moves and frames alike: web pages only.
  if (uri && browser_navigation_allowed(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  open_in_pane(*static_cast<BrowserPane*>(data), webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // Null means that no new view is made for the request.
  return nullptr;
}

// A page in the pane never puts a window of its own over the editor: a modal
// print or message dialog takes the keyboard from the whole program, and a page
// can ask for one again and again without a click. Printing it asks for is
// refused; its script dialogs are answered at once, as dismissed: an alert is
// closed, a confirm and a prompt are cancelled (false, null). Leaving a page is
// always allowed, so a page cannot hold the pane on itself either.
gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// TRUE marks the dialog as handled, so WebKit shows none of its own.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:  // no text set: the prompt answers null
      break;
  }
  return TRUE;
}

void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& pane = *static_cast<BrowserPane*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // A null address, or one the navigation check rejects, raises no event.
  if (uri && browser_navigation_allowed(uri) && pane.events) pane.events->emit("browser-url", Json{{"url", uri}});
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto& pane = *static_cast<BrowserPane*>(data);
  const char* title = webkit_web_view_get_title(view);
  // A missing title is sent as "", so the page can clear the previous one.
  if (pane.events) pane.events->emit("browser-title", Json{{"title", title ? title : ""}});
}

// ---- placement ----------------------------------------------------------

gboolean on_child_position(GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) {
  auto& pane = *static_cast<BrowserPane*>(data);
  // The overlay asks this for each of its overlaid children; FALSE leaves the others to the
  // default placement.
  if (widget != GTK_WIDGET(pane.view)) return FALSE;
  // The page measures in CSS pixels; the view's zoom scales them to widget pixels.
  double zoom = pane.main_view ? webkit_web_view_get_zoom_level(pane.main_view) : 1.0;
  // At zoom 1.5, x 101 becomes 152 (151.5 rounded) and width 200 becomes 300. At zoom 0.4 a width
  // of 1 rounds to 0, which the minimum below lifts back to 1.
  allocation->x = static_cast<int>(std::lround(pane.bounds.x * zoom));
  allocation->y = static_cast<int>(std::lround(pane.bounds.y * zoom));
  allocation->width = std::max(1, static_cast<int>(std::lround(pane.bounds.width * zoom)));
  allocation->height = std::max(1, static_cast<int>(std::lround(pane.bounds.height * zoom)));
  return TRUE;
}

// Stores the bounds and queues a layout; the view moves only when the overlay next asks
// on_child_position for its place.
void set_bounds(BrowserPane& pane, BrowserBounds bounds) {
  pane.bounds = clamp_browser_bounds(bounds);
  gtk_widget_queue_resize(GTK_WIDGET(pane.overlay));
}

// The destroy function of the overlay's object data: it runs when the key is cleared or the
// overlay itself goes away.
void free_pane(gpointer data) {
  auto* pane = static_cast<BrowserPane*>(data);
  if (pane->position_handler) g_signal_handler_disconnect(pane->overlay, pane->position_handler);
  if (pane->view) {
    // Handlers go before the view does, so that destroying it calls none of them with a pane that
    // is being torn down.
    g_signal_handlers_disconnect_by_data(pane->view, pane);
    gtk_widget_destroy(GTK_WIDGET(pane->view));
  }
  if (pane->web_context) g_object_unref(pane->web_context);
  delete pane;
}

// The pane's own context: no shared website data, no asset scheme, no command
// channel; its content manager carries no script handler at all.
BrowserPane* create_pane(CommandContext& context, GtkOverlay* overlay, const std::string& start,
                         BrowserBounds bounds) {
  auto* pane = new BrowserPane();
  pane->overlay = overlay;
  pane->main_view = static_cast<WebKitWebView*>(context.main_view);
  pane->events = context.events;
  pane->ask_save_path = context.ask_save_path;
  pane->bounds = clamp_browser_bounds(bounds);
  // Ephemeral: cookies, cache and storage are kept in memory and are not written to disk.
  pane->web_context = webkit_web_context_new_ephemeral();
  g_signal_connect_data(pane->web_context, "download-started", G_CALLBACK(on_download_started),
                        new DownloadServices{context.events, context.ask_save_path}, free_services, GConnectFlags(0));
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "javascript-can-open-windows-automatically", FALSE, "enable-developer-extras", FALSE, nullptr);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The context and the content manager can be set only while the view is constructed, hence
  // g_object_new with properties.
  pane->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", pane->web_context, "settings",
                                            settings, "user-content-manager", content, nullptr));
  // The view holds its own references to these two, so the creating ones are given up; the
  // context's is kept in the pane.
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(pane->view, "decide-policy", G_CALLBACK(on_decide_policy), pane);
  g_signal_connect(pane->view, "create", G_CALLBACK(on_create), pane);
  g_signal_connect(pane->view, "print", G_CALLBACK(on_print), nullptr);
  g_signal_connect(pane->view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  g_signal_connect(pane->view, "notify::uri", G_CALLBACK(on_uri_changed), pane);
  g_signal_connect(pane->view, "notify::title", G_CALLBACK(on_title_changed), pane);
  // The window may destroy the view first (closing); forget it then.
  g_signal_connect(pane->view, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     static_cast<BrowserPane*>(data)->view = nullptr;
                   }),
                   pane);
  // Connected before the view is added, so its first layout already uses the stored bounds.
  pane->position_handler = g_signal_connect(overlay, "get-child-position", G_CALLBACK(on_child_position), pane);
  gtk_overlay_add_overlay(overlay, GTK_WIDGET(pane->view));
  // From here the overlay owns the pane, and find_pane can see it.
  g_object_set_data_full(G_OBJECT(overlay), kBrowserLabel, pane, free_pane);
  // A new widget starts hidden, so adding it to the overlay is not enough.
  gtk_widget_show(GTK_WIDGET(pane->view));
  webkit_web_view_load_uri(pane->view, start.c_str());
  return pane;
}

}  // namespace

// Non-finite positions become 0, and sizes that are non-finite or below 1 become 1, since lround
// has no defined result for NaN or infinity. {NaN, -20, 0, 300} gives {0, -20, 1, 300}: a negative
// position is kept, so a pane may lie partly outside the window.
BrowserBounds clamp_browser_bounds(BrowserBounds b) {
  auto size = [](double v) { return std::isfinite(v) && v >= 1 ? v : 1.0; };
  auto position = [](double v) { return std::isfinite(v) ? v : 0.0; };
  return {position(b.x), position(b.y), size(b.width), size(b.height)};
}

// Matches exactly and by case: "back" is accepted, "Back" is an unknown action.
Result<BrowserNav> parse_browser_nav(const std::string& action) {
  if (action == "back") return BrowserNav::Back;
  if (action == "forward") return BrowserNav::Forward;
  if (action == "reload") return BrowserNav::Reload;
  return fail(action + ": unknown action");
}

Status browser_show(CommandContext& context, const std::optional<std::string>& url, BrowserBounds bounds) {
  // An existing pane is only moved and revealed; `url` is ignored, so the page it had loaded
  // stays.
  if (BrowserPane* pane = find_pane(context)) {
    set_bounds(*pane, bounds);
    gtk_widget_show(GTK_WIDGET(pane->view));
    return ok_status();
  }
  std::string start = "about:blank";
  if (url) {
    // Checked before anything is built, so a refused address leaves no pane behind.
    auto normalized = normalize_browser_url(*url);
    if (!normalized) return normalized.failure();
    start = *normalized;
  }
  GtkOverlay* overlay = main_overlay(context);
  if (!overlay) return fail(kMainWindowMissingMessage);
  BrowserPane* pane = create_pane(context, overlay, start, bounds);
  // create_pane has stored the same bounds; this call also queues the layout.
  set_bounds(*pane, bounds);
  return ok_status();
}

// Without a pane it changes nothing and still succeeds, so a resize that arrives after
// browser_close is no error.
Status browser_bounds(CommandContext& context, BrowserBounds bounds) {
  if (BrowserPane* pane = find_pane(context)) set_bounds(*pane, bounds);
  return ok_status();
}

// Hiding keeps the view with its page and history, ready for the next browser_show.
Status browser_hide(CommandContext& context) {
  if (BrowserPane* pane = find_pane(context)) gtk_widget_hide(GTK_WIDGET(pane->view));
  return ok_status();
}

Status browser_close(CommandContext& context) {
  // Clearing the key makes GLib run free_pane, which destroys the view; closing when no pane is
  // open succeeds and does nothing.
  if (GtkOverlay* overlay = main_overlay(context); overlay && find_pane(context))
    g_object_set_data(G_OBJECT(overlay), kBrowserLabel, nullptr);
  return ok_status();
}

// Answers the normalized address, which may differ from the text given, as soon as the load is
// started. A refused address is reported ahead of a missing pane.
Result<std::string> browser_go(CommandContext& context, const std::string& url) {
  auto normalized = normalize_browser_url(url);
  if (!normalized) return normalized.failure();
  BrowserPane* pane = find_pane(context);
  if (!pane) return fail(kBrowserNotOpenMessage);
  navigate(*pane, *normalized);
  return normalized;
}

Status browser_nav(CommandContext& context, const std::string& action) {
  auto nav = parse_browser_nav(action);
  // The action is checked first, so an unknown one fails even with no pane open, while a known one
  // then succeeds without effect.
  if (!nav) return nav.failure();
  BrowserPane* pane = find_pane(context);
  if (!pane) return ok_status();
  // The view's own history calls: a page cannot redefine them the way it can
  // redefine history.back() in its script.
  switch (*nav) {
    case BrowserNav::Back: webkit_web_view_go_back(pane->view); break;
    case BrowserNav::Forward: webkit_web_view_go_forward(pane->view); break;
    case BrowserNav::Reload: webkit_web_view_reload(pane->view); break;
  }
  return ok_status();
}

}  // namespace vaxel
