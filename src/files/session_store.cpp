#include "files/session_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "files/utf8_text.h"
#include "platform/file_write.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

Failure failure_at(const std::string& path, int error_number) {
  return fail(path + ": " + system_reason(error_number));
}

// Creates or truncates `path`, writes `bytes` and syncs them to the disk.
Status write_synced(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return failure_at(path, errno);
  int error = write_all(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) return failure_at(path, error);
  return ok_status();
}

}  // namespace

Status save_session(std::string_view folder, std::string_view json) {
  const std::string dir(folder);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(dir + ": " + system_reason(ec.value()));
  const std::string temp = join(folder, kSessionTempFileName);
  const std::string target = join(folder, kSessionFileName);
  if (auto written = write_synced(temp, json); !written) return written;
  // The text is on disk before the rename, so a crash leaves the old file or the
  // new one. The folder is not synced: losing the rename itself only means the
  // previous session, about a second older, is offered.
  if (std::rename(temp.c_str(), target.c_str()) != 0) return failure_at(target, errno);
  return ok_status();
}

std::optional<std::string> load_session(std::string_view folder) {
  std::ifstream in(join(folder, kSessionFileName), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string out = text.str();
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

Status clear_session(std::string_view folder) {
  const std::string target = join(folder, kSessionFileName);
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(system_reason(errno));
  return ok_status();
}

}  // namespace vaxel
