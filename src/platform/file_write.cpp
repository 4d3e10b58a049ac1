/*
 * Writes through raw descriptors in loops that step past each partial write and retry on EINTR;
 * errors travel as errno values until the whole-file writer turns them into messages.
 */
#include "platform/file_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/system_error.h"

namespace vaxel {

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int overwrite_reserved(int fd, std::string_view data) {
  if (!data.empty()) {
    // posix_fallocate returns its error instead of setting errno, and refuses a length of 0, hence
    // the check for empty data.
    if (int err = posix_fallocate(fd, 0, static_cast<off_t>(data.size()))) return err;
  }
  off_t offset = 0;
  while (!data.empty()) {
    ssize_t n = ::pwrite(fd, data.data(), data.size(), offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  // offset now equals the new size, so the tail of a longer old file goes: 3 bytes written over 10
  // leave 3.
  if (ftruncate(fd, offset) != 0) return errno;
  if (fsync(fd) != 0) return errno;
  return 0;
}

Status write_whole_file(const std::string& path, std::string_view bytes, int extra_open_flags, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | extra_open_flags, mode);
  if (fd < 0) return fail(path + ": " + system_reason(errno));
  // err keeps the errno of the write, which close could overwrite.
  if (int err = write_all(fd, bytes)) {
    ::close(fd);
    return fail(path + ": " + system_reason(err));
  }
  if (::close(fd) != 0) return fail(path + ": " + system_reason(errno));
  return ok_status();
}

}  // namespace vaxel
