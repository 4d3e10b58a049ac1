#include "files/session_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>

#include "files/utf8_text.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

Failure failure_at(const std::string& path, int error_number) {
  return fail(path + ": " + system_reason(error_number));
}

// The session is the user's unsaved text: no size of it is refused.
constexpr std::uint64_t kNoSessionLimit = std::numeric_limits<std::uint64_t>::max() - 1;

// Makes `path` afresh, writes `bytes` and syncs them to the disk. Whatever held
// the name before (a leftover, a FIFO that would hold the open forever, a link)
// is removed first, so the open never waits and never writes elsewhere.
Status write_synced(const std::string& path, std::string_view bytes) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure_at(path, errno);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
  const std::string temp = join_path(folder, kSessionTempFileName);
  const std::string target = join_path(folder, kSessionFileName);
  if (auto written = write_synced(temp, json); !written) return written;
  // The text is on disk before the rename, so a crash leaves the old file or the
  // new one. The folder is not synced: losing the rename itself only means the
  // previous session, about a second older, is offered.
  if (std::rename(temp.c_str(), target.c_str()) != 0) return failure_at(target, errno);
  return ok_status();
}

std::optional<std::string> load_session(std::string_view folder) {
  // A FIFO or a device named like the session is unreadable, at once.
  auto text = read_regular_file(join_path(folder, kSessionFileName), kNoSessionLimit, "");
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

Status clear_session(std::string_view folder) {
  const std::string target = join_path(folder, kSessionFileName);
  if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(system_reason(errno));
  return ok_status();
}

}  // namespace vaxel
