#include "files/image_commands.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files/asset_store.h"
#include "files/image_types.h"
#include "files/remote_image.h"
#include "files/path_guard.h"

namespace vaxel {
namespace {

Failure system_failure(std::string_view path, int error) {
  return fail(std::string(path) + ": " + std::strerror(error));
}

}  // namespace

Result<std::string> read_image_file(std::string_view path) {
  if (!image_mime_for(path)) return fail(std::string(kUnsupportedImageMessage));
  if (auto guard = check_image_path(path); !guard) return guard.failure();
  const std::string p(path);
  struct stat info {};
  if (stat(p.c_str(), &info) != 0) return system_failure(path, errno);
  if (static_cast<std::uint64_t>(info.st_size) > kMaxLocalImageBytes)
    return fail(std::string(kLocalImageTooLargeMessage));
  std::ifstream in(p, std::ios::binary);
  if (!in) return system_failure(path, errno ? errno : EIO);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return system_failure(path, EIO);
  return bytes.str();
}

void register_image_commands(CommandTable& table) {
  table.add("read_image_file", Runs::Main, [](CommandRequest& r) {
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
