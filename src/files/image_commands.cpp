/*
 * Connects the page's image requests to the functions that do the work: arguments are taken from
 * the request, and the outcome goes back as raw bytes, a converted result or a failure. Reading a
 * local image passes the extension test, the path guard and a size-limited read in that order, so
 * the file is not opened until both tests have passed.
 */
#include "files/image_commands.h"

#include "files/asset_store.h"
#include "files/image_types.h"
#include "files/remote_image.h"
#include "files/path_guard.h"
#include "platform/file_read.h"

namespace vaxel {

Result<std::string> read_image_file(std::string_view path) {
  // Tested ahead of the guard so that a wrong type gets its own message; check_image_path would
  // refuse the same path with its general "path not allowed" text.
  if (!image_mime_for(path)) return fail(std::string(kUnsupportedImageMessage));
  if (auto guard = check_image_path(path); !guard) return guard.failure();
  return read_regular_file(path, kMaxLocalImageBytes, kLocalImageTooLargeMessage);
}

void register_image_commands(CommandTable& table) {
  // An image can be 50 MB: it is read on the blocking pool.
  table.add("read_image_file", Runs::TaskPool, [](CommandRequest& r) {
    auto bytes = read_image_file(r.args.required<std::string>("path"));
    return bytes ? Answer::raw(std::move(bytes.value())) : Answer::failure(bytes.error());
  });
  table.add("save_asset", Runs::Main, [](CommandRequest& r) {
    // The image travels as the raw body; a JSON body carries no image.
    if (r.call.args) return Answer::failure(std::string(kInvalidRequestBodyMessage));
    return to_answer(save_asset(r.call.headers, r.call.body));
  });
  table.add("import_asset", Runs::Main, [](CommandRequest& r) {
    auto src = r.args.required<std::string>("src");
    auto doc_dir = r.args.required<std::string>("docDir");
    return to_answer(import_asset(src, doc_dir));
  });
  table.add("fetch_remote_image", Runs::Task, [](CommandRequest& r) {
    auto bytes = fetch_remote_image(r.args.required<std::string>("url"), r.context.test_ca_file);
    return bytes ? Answer::raw(std::move(bytes.value())) : Answer::failure(bytes.error());
  });
}

}  // namespace vaxel
