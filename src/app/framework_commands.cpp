// The framework commands the page uses: version, window title/theme/close,
// dialogs, the scoped update-feed fetch and the scoped URL opener.
#include <algorithm>
#include <map>

#include "app/call_router.h"
#include "app/dialogs.h"
#include "platform/build_settings.h"
#include "platform/http_get.h"

namespace vaxel {
namespace {

// The page asks for 5 s; a value out of this range is clamped.
constexpr long kDefaultConnectTimeoutMs = 5000;
constexpr long kMaxConnectTimeoutMs = 30000;
constexpr std::size_t kFeedMaxBytes = 1 << 20;
constexpr std::string_view kUnknownWindowTheme = "unknown window theme: expected \"light\", \"dark\" or null";

using FrameworkHandler = void (*)(App&, const ArgReader&, Reply&);

std::string optional_string(const ArgReader& args, std::string_view key, std::string fallback = {}) {
  return args.optional<std::string>(key).value_or(std::move(fallback));
}

void app_version(App& app, const ArgReader&, Reply& reply) { reply(Answer::of(app.context.version)); }

// The feed's address and the maker's site prefix are build settings; the page
// takes them from here so they are written down once.
void app_update_feed(App&, const ArgReader&, Reply& reply) {
  reply(Answer::of(Json{{"url", std::string(kUpdateFeedUrl)}, {"sitePrefix", std::string(kSitePrefix)}}));
}

// Listeners live in the page; the native side emits to it unconditionally.
void event_listen(App&, const ArgReader&, Reply& reply) { reply(Answer::null()); }

void window_title(App& app, const ArgReader&, Reply& reply) {
  reply(Answer::of(app.window ? gtk_window_get_title(app.window) : ""));
}

void window_set_title(App& app, const ArgReader& args, Reply& reply) {
  auto title = args.required<std::string>("value");
  if (app.window) gtk_window_set_title(app.window, title.c_str());
  reply(Answer::null());
}

void window_set_theme(App& app, const ArgReader& args, Reply& reply) {
  auto theme = args.optional<std::string>("value");
  // The window knows two schemes and "follow the system" (no value); anything else
  // is refused without being echoed back.
  if (theme && *theme != "dark" && *theme != "light") {
    reply(Answer::failure(std::string(kUnknownWindowTheme)));
    return;
  }
  gboolean dark = theme ? (*theme == "dark") : app.system_prefers_dark;
  // Setting it, even to the value it has, restyles every widget of the window (some
  // 25 ms of the main loop while the page starts); the page sets it at each start.
  GtkSettings* settings = gtk_settings_get_default();
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (!current != !dark) g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  reply(Answer::null());
}

void window_close(App& app, const ArgReader&, Reply& reply) {
  reply(Answer::null());
  if (app.window) gtk_window_close(app.window);  // asks the page through delete-event
}

void window_destroy(App& app, const ArgReader&, Reply& reply) {
  reply(Answer::null());
  app.close_confirmed = true;
  if (app.window) gtk_widget_destroy(GTK_WIDGET(app.window));
}

void dialog_message(App& app, const ArgReader& args, Reply& reply) {
  MessageDialogRequest request{
      optional_string(args, "title", app.context.product_name),
      args.required<std::string>("message"),
      optional_string(args, "kind", "info"),
      optional_string(args, "okLabel", "Ok"),
      optional_string(args, "cancelLabel", "Cancel"),
  };
  if (args.optional<bool>("nullOnClose").value_or(false)) {
    show_message_choice(app, request, [reply](std::optional<bool> choice) {
      reply(Answer::of(choice ? Json(*choice) : Json(nullptr)));
    });
    return;
  }
  show_message_dialog(app, request, [reply](bool ok) { reply(Answer::of(ok)); });
}

std::vector<FileFilterSpec> read_filters(const ArgReader& args) {
  std::vector<FileFilterSpec> out;
  auto filters = args.optional<Json>("filters");
  if (!filters || !filters->is_array()) return out;
  for (const auto& f : *filters) {
    RecordReader r(f);
    out.push_back({r.field<std::string>("name"), r.field<std::vector<std::string>>("extensions")});
  }
  return out;
}

void file_dialog(App& app, const ArgReader& args, Reply& reply, bool save) {
  FileDialogRequest request;
  request.save = save;
  request.directory = args.optional<bool>("directory").value_or(false);
  request.multiple = args.optional<bool>("multiple").value_or(false);
  request.title = optional_string(args, "title");
  request.default_path = optional_string(args, "defaultPath");
  request.filters = read_filters(args);
  show_file_dialog(app, request, [reply](Json answer) { reply(Answer::of(std::move(answer))); });
}

void dialog_open(App& app, const ArgReader& args, Reply& reply) { file_dialog(app, args, reply, false); }
void dialog_save(App& app, const ArgReader& args, Reply& reply) { file_dialog(app, args, reply, true); }

void http_fetch(App& app, const ArgReader& args, Reply& reply) {
  auto url = args.required<std::string>("url");
  // The scope is checked before any connection is made.
  if (!fetch_url_allowed(url)) {
    reply(Answer::failure("url not allowed on the configured scope: " + url));
    return;
  }
  double asked = args.optional<double>("connectTimeout").value_or(kDefaultConnectTimeoutMs);
  long connect_ms = std::clamp<long>(static_cast<long>(asked), 1, kMaxConnectTimeoutMs);
  GtkTaskRunner* runner = app.runner.get();
  runner->run_task([runner, url, connect_ms, reply] {
    auto response = http_get(url, connect_ms, kFeedMaxBytes);
    Answer answer = response ? Answer::of(Json{{"status", response->status}, {"body", response->body}})
                             : Answer::failure(response.error());
    runner->post_main([reply, answer] { reply(answer); });
  });
}

void opener_open_url(App&, const ArgReader& args, Reply& reply) {
  auto url = args.required<std::string>("url");
  if (!open_url_allowed(url)) {
    reply(Answer::failure("Not allowed to open url " + url));
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "cannot open";
    g_clear_error(&error);
    reply(Answer::failure(message));
    return;
  }
  reply(Answer::null());
}

const std::map<std::string, FrameworkHandler, std::less<>>& framework_table() {
  static const std::map<std::string, FrameworkHandler, std::less<>> table = {
      {"plugin:app|version", app_version},
      {"plugin:app|update_feed", app_update_feed},
      {"plugin:event|listen", event_listen},
      {"plugin:event|unlisten", event_listen},
      {"plugin:window|title", window_title},
      {"plugin:window|set_title", window_set_title},
      {"plugin:window|set_theme", window_set_theme},
      {"plugin:window|close", window_close},
      {"plugin:window|destroy", window_destroy},
      {"plugin:dialog|message", dialog_message},
      {"plugin:dialog|open", dialog_open},
      {"plugin:dialog|save", dialog_save},
      {"plugin:http|fetch", http_fetch},
      {"plugin:opener|open_url", opener_open_url},
  };
  return table;
}

}  // namespace

bool run_framework_command(App& app, const CommandCall& call, Reply& reply) {
  const auto& table = framework_table();
  auto it = table.find(call.name);
  if (it == table.end()) return false;
  ArgReader args(call.name, call.args ? &*call.args : nullptr);
  try {
    it->second(app, args, reply);
  } catch (const ArgError& e) {
    reply(Answer::failure(e.what()));
  } catch (const ValueError& e) {
    reply(Answer::failure(e.what()));
  }
  return true;
}

}  // namespace vaxel
