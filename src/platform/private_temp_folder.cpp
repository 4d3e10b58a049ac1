/*
 * Creates a temp folder held by an exclusive flock on an open descriptor, and sweeps away folders
 * left by runs that ended without cleaning up. The lock is the sign of life: the kernel drops it
 * when the process ends, so a folder whose lock can be taken has no running owner. The constructor
 * sweeps first, then creates, opens and locks; on failure it sets error_ and leaves path_ empty.
 */
#include "platform/private_temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <memory>

#include "platform/app_folders.h"
#include "platform/file_path.h"

namespace vaxel {
namespace {

constexpr std::size_t kRandomLength = 6;  // mkdtemp's
constexpr int kCreateAttempts = 10;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

// With the prefix ab-, the name ab-x1Y2z3 matches at 3 + 6 characters, and ab-x1 is left alone.
bool is_folder_name(std::string_view entry, std::string_view prefix) {
  if (!entry.starts_with(prefix) || entry.size() != prefix.size() + kRandomLength) return false;
  for (char c : entry.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Removes the folder `name` in `parent_fd` when no run holds it; the lock is
// held across the removal, so a run cannot take it meanwhile.
bool remove_if_stale(int parent_fd, const char* name, int min_age_seconds) {
  struct stat st;
  if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 07777) != 0700) return false;
  // A young folder may still be between mkdtemp and flock in another run, so its age protects it
  // until the lock exists.
  if (std::time(nullptr) - st.st_mtim.tv_sec < min_age_seconds) return false;
  const int fd = openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd, and closing it also drops the lock; on failure fd must be
  // closed by hand.
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return false;
  }
  struct stat opened;
  // The name could have passed to another folder between the two calls; a different inode or
  // device shows it.
  if (fstat(fd, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  // Only files were ever written there; anything else keeps the folder.
  while (dirent* entry = readdir(dir.get())) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    struct stat inner;
    if (fstatat(fd, entry->d_name, &inner, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(inner.st_mode)) continue;
    unlinkat(fd, entry->d_name, 0);
  }
  // Fails while entries remain, such as a subfolder skipped above, and the folder then stays.
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

int remove_stale_temp_folders(const std::string& parent, std::string_view prefix, int min_age_seconds) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(parent.c_str()));
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir.get())) {
    if (is_folder_name(entry->d_name, prefix) && remove_if_stale(dirfd(dir.get()), entry->d_name, min_age_seconds))
      ++removed;
  }
  return removed;
}

PrivateTempFolder::PrivateTempFolder(std::string_view prefix, std::optional<std::string> parent) {
  const std::string folder = parent ? *parent : temp_folder();
  remove_stale_temp_folders(folder, prefix);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string pattern = join_path(folder, std::string(prefix) + "XXXXXX");
    if (!::mkdtemp(pattern.data())) {
      error_ = errno;
      return;
    }
    fd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Waits while a sweep holds the lock; if that sweep removed the folder, the link count below
    // is 0.
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
      error_ = errno;
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      ::rmdir(pattern.c_str());
      return;
    }
    // Another run's sweep may have taken the folder in the moment before it
    // was locked: then it is gone, and another is made.
    struct stat st;
    if (fstat(fd_, &st) == 0 && st.st_nlink > 0) {
      path_ = std::move(pattern);
      return;
    }
    ::close(fd_);
    fd_ = -1;
  }
  // Reached only when each new folder failed the check above.
  error_ = EEXIST;
}

PrivateTempFolder::~PrivateTempFolder() {
  if (path_) {
    std::error_code ignored;
    std::filesystem::remove_all(*path_, ignored);
  }
  // Closed last, so that no sweep can lock the folder during the removal.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vaxel
