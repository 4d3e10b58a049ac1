/*
 * Replaces a file by writing a temporary one in the same folder and renaming it into place. The
 * calls build on each other: export_target settles the real path, create_export_temp opens a
 * locked file beside it, the caller writes, and commit_export_temp sets permissions and renames.
 * The path as given serves only for error messages; the resolved target is what gets touched.
 */
#include "export/export_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/file_path.h"
#include "platform/file_write.h"
#include "platform/save_temp.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

std::string failure_text(std::string_view path, std::string_view reason) {
  return std::string(path) + ": " + std::string(reason);
}

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Includes the dot. A dot in a folder name does not count: "/a.b/report" has no extension.
std::string extension_of(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

// Read without changing it: umask() both reads and sets, which would give a
// file another thread creates meanwhile the wrong permissions.
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 022;
}

}  // namespace

Result<std::string> export_target(std::string_view path) {
  std::string target(path);
  struct stat st{};
  if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    auto resolved = canonical_path(target);
    if (!resolved) return fail(failure_text(path, system_reason(errno)));
    target = std::move(*resolved);
  }
  // A missing target is fine, as the export will create it. A missing folder gives ENOENT too and
  // fails later, when the temporary file is made.
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fail(failure_text(path, system_reason(EISDIR)));
    if (!S_ISREG(st.st_mode)) return fail(failure_text(path, kNotARegularExportTarget));
  } else if (errno != ENOENT) {
    return fail(failure_text(path, system_reason(errno)));
  }
  return target;
}

Result<ExportTempFile> create_export_temp(std::string_view path, const std::string& target) {
  const std::string folder = folder_of(target);
  // What killed exports left here goes first.
  remove_stale_export_temps(folder);
  std::string pattern = folder + "/" + std::string(kExportTempPrefix) + "XXXXXX" + extension_of(target);
  // mkostemps needs the six X's right before the suffix and must be told its length, 4 for ".pdf".
  // It writes the chosen name back into the pattern.
  const int suffix = static_cast<int>(extension_of(target).size());
  // With O_CLOEXEC, a program started meanwhile does not keep the descriptor, and the lock with
  // it, past its exec.
  int fd = ::mkostemps(pattern.data(), suffix, O_CLOEXEC);
  if (fd < 0) return fail(failure_text(path, system_reason(errno)));
  // Held until the export ends, so another run can tell it from a leftover.
  ::flock(fd, LOCK_EX | LOCK_NB);
  return ExportTempFile{pattern, fd};
}

Status commit_export_temp(std::string_view path, const std::string& target, const std::string& temp) {
  // The error number comes in as an argument because unlink may overwrite errno.
  auto abandon = [&](int err) {
    ::unlink(temp.c_str());
    return Status(fail(failure_text(path, system_reason(err))));
  };
  struct stat st{};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // A new file gets what the umask leaves of 0666, as any new file would.
    mode = 0666 & ~current_umask();
  }
  // mkostemps creates the file with mode 0600, so this must come before the rename, or the target
  // would briefly appear with the wrong permissions. A new file under umask 022 gets 0644.
  if (::chmod(temp.c_str(), mode) != 0) return abandon(errno);
  if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
  return ok_status();
}

Status replace_export_file(std::string_view path, std::string_view bytes) {
  auto target = export_target(path);
  if (!target) return target.failure();
  auto temp = create_export_temp(path, *target);
  if (!temp) return temp.failure();
  int err = write_all(temp->fd, bytes);
  // The data is flushed before the rename, so that a crash does not leave the target's name on a
  // file whose contents never reached the disk.
  if (!err && ::fsync(temp->fd) != 0) err = errno;
  if (err) {
    ::unlink(temp->path.c_str());
    ::close(temp->fd);
    return fail(failure_text(path, system_reason(err)));
  }
  // The descriptor stays open across the commit, so the lock covers the temporary name until it is
  // renamed or removed.
  Status committed = commit_export_temp(path, *target, temp->path);
  ::close(temp->fd);
  return committed;
}

}  // namespace vaxel
