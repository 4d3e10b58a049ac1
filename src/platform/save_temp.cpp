/*
 * Makes the locked temporary file a save writes to, and recognises and deletes leftovers of saves
 * and exports. A name is a stem computed from the target plus random characters, and the
 * recognisers rebuild or parse that same layout, so the constants, the hash and both kinds of
 * check must change together. Every removal first tests the name and then goes through
 * remove_if_stale, which decides from the file itself. The only state shared between processes is
 * the folder and the lock on each file, held through the descriptor that create_save_temp hands to
 * its caller.
 */
#include "platform/save_temp.h"
#include "platform/file_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <memory>

namespace vaxel {
namespace {

constexpr std::string_view kMarker = ".vaxel-save-";
constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kRandomLength = 10;
// Names up to this length are kept whole; with the dot, marker and random part
// the temporary name stays under the usual 255-byte limit.
constexpr std::size_t kWholeNameLimit = 200;
// A shortened name comes to 1 + 150 + 1 + 16 + 12 + 10 = 190 bytes; the longest whole one to 1 +
// 200 + 12 + 10 = 223.
constexpr std::size_t kShortenedPrefix = 150;
constexpr int kCreateAttempts = 100;

// 64-bit FNV-1a. The result is part of a file name that a later run must reproduce, so it has to
// be the same in every process, which std::hash does not promise.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// Fills from the right and keeps leading zeros, so the result is 16 digits for any value;
// is_any_save_temp relies on that width.
std::string hex(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
  return out;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

class ScopedFd {
 public:
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// A leftover is removed only when it is certainly nobody's save in progress; the
// lock is held across the removal.
bool remove_if_stale(int dir_fd, const char* name, int min_age_seconds) {
  struct stat st;
  // Looks at the entry itself, so a symbolic link fails the regular-file test instead of standing
  // for its target.
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  if (std::time(nullptr) - st.st_mtim.tv_sec < min_age_seconds) return false;
  // The entry may have been replaced since the fstatat: O_NOFOLLOW refuses a link, and O_NONBLOCK
  // keeps the open from waiting on a FIFO.
  ScopedFd fd(openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat opened;
  // Same inode and device means the checks above were made on the file now open, the one about to
  // be locked.
  if (fstat(fd.get(), &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev) return false;
  // A running save holds its lock until the rename; the lock dies with a killed one.
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return false;
  return unlinkat(dir_fd, name, 0) == 0;
}

}  // namespace

std::string save_temp_stem(std::string_view target_name) {
  std::string stem = ".";
  if (target_name.size() <= kWholeNameLimit) {
    stem += target_name;
  } else {
    stem += target_name.substr(0, kShortenedPrefix);
    stem += '~';
    // The hash covers the full name, so long names that share their first 150 bytes still get
    // different stems.
    stem += hex(fnv1a(target_name));
  }
  stem += kMarker;
  return stem;
}

bool is_save_temp_of(std::string_view entry, std::string_view target_name) {
  std::string stem = save_temp_stem(target_name);
  if (entry.size() != stem.size() + kRandomLength || entry.substr(0, stem.size()) != stem) return false;
  for (char c : entry.substr(stem.size()))
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

bool is_any_save_temp(std::string_view entry) {
  // "." + the document's name (or its shortened form) + marker + random part.
  if (entry.size() < 2 + kMarker.size() + kRandomLength || entry.front() != '.') return false;
  std::string_view random = entry.substr(entry.size() - kRandomLength);
  for (char c : random)
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  std::string_view stem = entry.substr(0, entry.size() - kRandomLength);
  if (stem.substr(stem.size() - kMarker.size()) != kMarker) return false;
  // Drops the leading dot and the marker: ".a.txt.vaxel-save-" has 18 bytes, so 18 - 1 - 12 = 5
  // are taken, giving "a.txt". The minimum length checked at the top keeps these subtractions from
  // wrapping.
  std::string_view target = stem.substr(1, stem.size() - 1 - kMarker.size());
  if (target.empty()) return false;
  // A shortened name is its prefix, "~" and 16 hexadecimal digits; a whole one names itself.
  bool shortened = target.size() == kShortenedPrefix + 17 && target[kShortenedPrefix] == '~' &&
                   target.substr(kShortenedPrefix + 1).find_first_not_of("0123456789abcdef") == std::string_view::npos;
  // Rebuilding the stem rejects a whole name over 200 bytes, since a save would have shortened it.
  return shortened || is_save_temp_of(entry, target);
}

bool remove_stale_save_temp(const std::string& folder, std::string_view entry, int min_age_seconds) {
  if (!is_any_save_temp(entry)) return false;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  return remove_if_stale(dirfd(dir.get()), std::string(entry).c_str(), min_age_seconds);
}

bool is_export_temp(std::string_view entry) {
  constexpr std::size_t kExportRandomLength = 6;  // mkstemp's
  constexpr std::size_t kMaxExtension = 16;
  auto is_alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!entry.starts_with(kExportTempPrefix) || entry.size() < kExportTempPrefix.size() + kExportRandomLength) return false;
  const std::string_view random = entry.substr(kExportTempPrefix.size(), kExportRandomLength);
  for (char c : random)
    if (!is_alnum(c)) return false;
  const std::string_view extension = entry.substr(kExportTempPrefix.size() + kExportRandomLength);
  if (extension.empty()) return true;
  // The dot plus 1 to 16 letters or digits: ".pdf" passes, "." and ".tar.gz" do not.
  if (extension.front() != '.' || extension.size() < 2 || extension.size() > kMaxExtension + 1) return false;
  for (char c : extension.substr(1))
    if (!is_alnum(c)) return false;
  return true;
}

bool remove_stale_export_temp(const std::string& folder, std::string_view entry, int min_age_seconds) {
  if (!is_export_temp(entry)) return false;
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return false;
  return remove_if_stale(dirfd(dir.get()), std::string(entry).c_str(), min_age_seconds);
}

int remove_stale_export_temps(const std::string& folder, int min_age_seconds) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir.get())) {
    // Deleting while reading the folder is allowed; an entry already gone fails the first check in
    // remove_if_stale and is not counted.
    if (is_export_temp(entry->d_name) && remove_if_stale(dirfd(dir.get()), entry->d_name, min_age_seconds)) ++removed;
  }
  return removed;
}

SaveTemp create_save_temp(const std::string& folder, std::string_view target_name) {
  std::string stem = save_temp_stem(target_name);
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    unsigned char random[kRandomLength];
    if (getentropy(random, sizeof random) != 0) return {{}, -1, errno};
    std::string name = stem;
    // 256 is not a multiple of 36, so the first four letters come up slightly more often;
    // uniqueness rests on O_EXCL, not on even odds.
    for (unsigned char r : random) name += kAlphabet[r % kAlphabet.size()];
    std::string path = join_path(folder, name);
    // 0666 lets the umask decide a new file's permissions, as any new file gets.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {{}, -1, errno};
    }
    if (flock(fd, LOCK_EX) != 0) {
      // Kept before close and unlink, which may overwrite errno.
      int err = errno;
      ::close(fd);
      ::unlink(path.c_str());
      return {{}, -1, err};
    }
    // The caller now owns the descriptor, and closing it also gives up the lock.
    return {path, fd, 0};
  }
  return {{}, -1, EEXIST};
}

int remove_stale_save_temps(const std::string& folder, std::string_view target_name, int min_age_seconds) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return 0;
  int dir_fd = dirfd(dir.get());
  int removed = 0;
  while (dirent* entry = readdir(dir.get())) {
    if (!is_save_temp_of(entry->d_name, target_name)) continue;
    if (remove_if_stale(dir_fd, entry->d_name, min_age_seconds)) ++removed;
  }
  return removed;
}

}  // namespace vaxel
