/*
 * Turns absolute paths into file URIs and hands them to the desktop through GIO. A folder goes
 * first to the file manager service on the session bus, and reaches the default application only
 * when that attempt fails for a reason other than a timeout; files and other URIs go straight to
 * the default application. The bus call blocks its caller for up to kFileManagerTimeoutMs.
 */
#include "platform/opener.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "platform/child_environment.h"

namespace vaxel {
namespace {

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr int kFileManagerTimeoutMs = 5000;

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using CharPtr = std::unique_ptr<gchar, decltype(&g_free)>;

// g_filename_to_uri refuses relative paths and escapes what a URI cannot hold: a space becomes
// %20.
Result<std::string> file_uri(std::string_view path) {
  GError* raw = nullptr;
  CharPtr uri(g_filename_to_uri(std::string(path).c_str(), nullptr, &raw), &g_free);
  ErrorPtr error(raw);
  if (!uri) return fail(error ? error->message : "invalid path");
  return std::string(uri.get());
}

enum class Delivery { Taken, NoService };

// Asks the desktop's file manager service. A reply that does not come in time
// still counts as taken: the service exists and is probably starting, and falling
// back as well would open the folder twice.
Delivery show_through_dbus(const std::string& uri) {
  std::unique_ptr<GDBusConnection, GObjectDeleter> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return Delivery::NoService;
  // The ^as in the format below reads strings up to a null pointer, so the array needs its null
  // end.
  const gchar* uris[] = {uri.c_str(), nullptr};
  GError* raw = nullptr;
  // The call takes over the floating parameter variant, so only the reply needs releasing.
  std::unique_ptr<GVariant, GVariantDeleter> reply(g_dbus_connection_call_sync(
      bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowFolders",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerTimeoutMs,
      nullptr, &raw));
  ErrorPtr error(raw);
  if (reply || g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
    return Delivery::Taken;
  return Delivery::NoService;
}

Status launch_default(const std::string& uri) {
  std::unique_ptr<GAppLaunchContext, GObjectDeleter> launch(g_app_launch_context_new());
  // Changes the environment of the launched program only; ours stays as it is.
  for (const char* name : kAutomationVariables) g_app_launch_context_unsetenv(launch.get(), name);
  GError* raw = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), launch.get(), &raw)) return ok_status();
  ErrorPtr error(raw);
  return fail(error ? error->message : "no application to open it");
}

}  // namespace

Status open_folder_in_file_manager(std::string_view folder) {
  auto uri = file_uri(folder);
  if (!uri) return uri.failure();
  if (show_through_dbus(*uri) == Delivery::Taken) return ok_status();
  return launch_default(*uri);
}

Status open_with_default_app(std::string_view path_or_uri) {
  // A leading slash marks a path, which must be escaped into a URI; other text, such as one
  // starting with mailto:, is passed on as it stands.
  if (!path_or_uri.empty() && path_or_uri.front() == '/') {
    auto uri = file_uri(path_or_uri);
    if (!uri) return uri.failure();
    return launch_default(*uri);
  }
  return launch_default(std::string(path_or_uri));
}

}  // namespace vaxel
