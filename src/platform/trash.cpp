/*
 * Moves one path to the trash through GIO, with small deleters that let unique_ptr release the
 * GObject and the GError.
 */
#include "platform/trash.h"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace vaxel {
namespace {

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};

}  // namespace

Status move_to_trash(std::string_view path) {
  std::unique_ptr<GFile, GObjectDeleter> file(g_file_new_for_path(std::string(path).c_str()));
  GError* raw_error = nullptr;
  if (g_file_trash(file.get(), nullptr, &raw_error)) return ok_status();
  // GLib hands the error over on failure, so the holder frees it once its message is copied.
  std::unique_ptr<GError, GErrorDeleter> error(raw_error);
  return fail(error ? std::string(error->message) : std::string("trash failed"));
}

}  // namespace vaxel
