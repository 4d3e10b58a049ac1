#include "files/version_history.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <xxhash.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "files/utf8_text.h"
#include "platform/file_read.h"
#include "platform/file_write.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::string_view kSnapshotSuffix = ".md";
constexpr std::string_view kInvalidUtf8Message = "stream did not contain valid UTF-8";
constexpr std::string_view kClockBefore1970Message = "second time provided was later than self";
constexpr std::string_view kHistoryFolderName = "history";
constexpr std::string_view kSnapshotTooLargeMessage = "file too large (max 5 MB)";
constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
// On each version, with its modification time: the digest of its text, so that
// an unchanged text is recognised without reading the newest version back. It
// lives in the version's own inode, so it is synced with it and goes with it.
constexpr const char* kDigestAttribute = "user.vaxel.digest";

std::string snapshot_path(const std::string& folder, std::uint64_t id) {
  return folder + "/" + std::to_string(id) + std::string(kSnapshotSuffix);
}

// A snapshot's bytes. Only a regular file is read, the open never waits (a FIFO
// named like a snapshot must not hold a worker, and with it the session saves,
// forever) and nothing past the snapshot limit is read.
Result<std::string> read_snapshot(const std::string& folder, std::uint64_t id) {
  return read_regular_file_reason_only(snapshot_path(folder, id), kMaxSnapshotBytes, kSnapshotTooLargeMessage);
}

// The digest of a version's text, tagged with its kind so that a digest another
// build kept (another algorithm) is never compared with ours: the version is then
// read back once. It detects changes and guards nothing against an attacker, so
// it is a fast non-cryptographic 128-bit hash: a tenth of a millisecond a
// megabyte, where GLib's quickest checksum takes over a millisecond, nearly half
// the sync that follows.
constexpr std::string_view kDigestTag = "xxh128:";

std::string content_digest(std::string_view bytes) {
  const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
  char hex[33];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(hash.high64),
                static_cast<unsigned long long>(hash.low64));
  return std::string(kDigestTag) + hex;
}

std::string digest_record(const struct stat& st, std::string_view digest) {
  char head[64];
  std::snprintf(head, sizeof head, "%lld.%09ld ", static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  return head + std::string(digest);
}

// Whether the newest version holds the text of `digest`: told by the digest
// kept on it while the file is unchanged since and the digest is of our kind,
// otherwise by reading it (a file system without user attributes, a version
// written by an older build). A version found by reading to hold the text gets
// our digest, so only the first call after a change of digest reads it back.
bool newest_holds(const std::string& folder, std::uint64_t id, std::string_view content, const std::string& digest) {
  const std::string path = snapshot_path(folder, id);
  struct stat st {};
  const bool regular = ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  std::string expected;
  if (regular) {
    expected = digest_record(st, digest);
    char kept[128];
    ssize_t n = ::lgetxattr(path.c_str(), kDigestAttribute, kept, sizeof kept);
    // The modification time and the digest's tag: while both match, the record speaks for the text.
    const std::size_t trusted = expected.size() - digest.size() + kDigestTag.size();
    if (n >= static_cast<ssize_t>(trusted) && std::string_view(kept, trusted) == std::string_view(expected).substr(0, trusted))
      return std::string_view(kept, static_cast<std::size_t>(n)) == expected;
  }
  auto text = read_snapshot(folder, id);
  const bool holds = text && is_valid_utf8(*text) && *text == content;
  if (holds && regular) ::lsetxattr(path.c_str(), kDigestAttribute, expected.data(), expected.size(), 0);
  return holds;
}

// The history holds the user's texts: only the user may list or read them. An
// existing folder is tightened too; a link in its place is left alone.
// `tightened` tells whether an existing folder was open to others.
Status make_private_folder(const std::string& folder, bool& tightened) {
  tightened = false;
  if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
    return fail(folder + ": " + system_reason(errno));
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_mode & 07777) != kPrivateFolderMode) {
      ::fchmod(fd, kPrivateFolderMode);
      tightened = true;
    }
    ::close(fd);
  }
  return ok_status();
}

// Versions written before the history was private are made private as well.
void tighten_snapshots(const std::string& folder) {
  for (const auto& snapshot : list_snapshots(folder))
    ::fchmodat(AT_FDCWD, snapshot_path(folder, snapshot.id).c_str(), kPrivateFileMode, AT_SYMLINK_NOFOLLOW);
}

// Written in place with its digest, then synced: a version the list shows must
// survive a power cut. Something other than a regular file under the new name is
// refused at once.
// `written` receives the file's state after the write.
Status write_snapshot(const std::string& path, std::string_view content, std::string_view digest,
                      struct stat& written) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, kPrivateFileMode);
  if (fd < 0) return fail(path + ": " + system_reason(errno));
  struct stat st {};
  int error = ::fstat(fd, &st) != 0 ? errno : 0;
  if (!error && !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(path + ": " + std::string(kNotARegularFileReason));
  }
  // A new file is created private; only one that was there already may need it.
  if (!error && (st.st_mode & 07777) != kPrivateFileMode && ::fchmod(fd, kPrivateFileMode) != 0) error = errno;
  if (!error) error = write_all(fd, content);
  // Without the digest the next call reads the version back: a file system
  // without user attributes is no failure.
  written = {};
  if (!error && ::fstat(fd, &st) == 0) {
    const std::string record = digest_record(st, digest);
    if (::fsetxattr(fd, kDigestAttribute, record.data(), record.size(), 0) == 0) written = st;
  }
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) return fail(path + ": " + system_reason(error));
  return ok_status();
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether a change made now would move a time stamp that reads `stamp`: not
// while the file system's clock still shows that time (stamps follow a clock
// ticking every few milliseconds), so a change in the same tick goes unseen.
bool past_tick(const timespec& stamp) {
  timespec coarse{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &coarse);
  return stamp.tv_sec < coarse.tv_sec || (stamp.tv_sec == coarse.tv_sec && stamp.tv_nsec < coarse.tv_nsec);
}

// Calls `found` with the id and the name of each entry of `folder` named like a
// version (none when the folder cannot be read).
template <typename Found>
void for_each_version_name(const std::string& folder, Found found) {
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = readdir(dir.get())) {
    if (auto id = snapshot_id(lossy_utf8(entry->d_name))) found(*id, entry->d_name);
  }
}

// The folder's version ids, newest first, as list_snapshots finds them; a name
// in `seen` (read from this folder before) is kept without looking at its file.
std::vector<std::uint64_t> read_ids(const std::string& folder, const std::vector<std::uint64_t>& seen) {
  std::vector<std::uint64_t> out;
  for_each_version_name(folder, [&](std::uint64_t id, const char* name) {
    struct stat info {};
    if (std::find(seen.begin(), seen.end(), id) == seen.end() && ::stat((folder + "/" + name).c_str(), &info) != 0) return;
    out.push_back(id);
  });
  std::sort(out.begin(), out.end(), std::greater<>());
  return out;
}

// The folder as it is now. What an earlier add learnt of it stands while the
// folder's change time has not moved since a tick after it was read; otherwise
// its names are read again. `exists` and `private_mode` tell of the folder itself.
HistoryIndex::Folder look_at(const std::string& folder, std::optional<HistoryIndex::Folder> known, bool& exists,
                             bool& private_mode) {
  struct stat st {};
  exists = ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  private_mode = exists && (st.st_mode & 07777) == kPrivateFolderMode;
  if (!exists) return {};
  if (known && (known->dev != st.st_dev || known->ino != st.st_ino)) known.reset();
  if (known && known->settled && same_time(known->changed, st.st_ctim)) return *known;
  HistoryIndex::Folder now = known.value_or(HistoryIndex::Folder{});
  now.dev = st.st_dev;
  now.ino = st.st_ino;
  now.changed = st.st_ctim;
  now.settled = past_tick(st.st_ctim);
  now.ids = read_ids(folder, known ? known->ids : std::vector<std::uint64_t>{});
  return now;
}

// Whether the newest version holds the text: by the digest this process wrote
// it with while the file is still as written, else as newest_holds tells.
bool newest_is(const std::string& folder, std::uint64_t id, std::string_view content, const std::string& digest,
               const HistoryIndex::Folder& known) {
  const std::string path = snapshot_path(folder, id);
  struct stat st {};
  if (known.newest_id == id && !known.newest_digest.empty() && ::lstat(path.c_str(), &st) == 0 &&
      S_ISREG(st.st_mode) && st.st_ino == known.newest_ino && st.st_size == known.newest_size &&
      same_time(st.st_mtim, known.newest_modified))
    return static_cast<std::uint64_t>(st.st_size) == content.size() && known.newest_digest == digest;
  // A different size settles it without reading the file.
  if (::stat(path.c_str(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) != content.size()) return false;
  return newest_holds(folder, id, content, digest);
}

// Deletes every version after the newest kept; failures are ignored.
void keep_newest(const std::string& folder, std::vector<std::uint64_t>& ids) {
  for (std::size_t i = kSnapshotsKept; i < ids.size(); ++i) ::unlink(snapshot_path(folder, ids[i]).c_str());
  if (ids.size() > kSnapshotsKept) ids.resize(kSnapshotsKept);
}

}  // namespace

void to_json(Json& j, const SnapshotInfo& s) {
  j = Json::object();
  j["id"] = s.id;
  j["size"] = s.size;
}

std::string fnv1a_hex(std::string_view bytes) {
  std::uint64_t hash = kFnvOffsetBasis;
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= kFnvPrime;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = kHex[hash & 0xf];
  return out;
}

std::string history_dir(std::string_view data_folder, std::string_view path) {
  return std::string(data_folder) + "/" + std::string(kHistoryFolderName) + "/" + fnv1a_hex(path);
}

std::optional<std::uint64_t> snapshot_id(std::string_view name) {
  if (name.size() <= kSnapshotSuffix.size() || !name.ends_with(kSnapshotSuffix)) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - kSnapshotSuffix.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

std::vector<SnapshotInfo> list_snapshots(const std::string& folder) {
  std::vector<SnapshotInfo> out;
  for_each_version_name(folder, [&](std::uint64_t id, const char* name) {
    struct stat info {};
    if (::stat((folder + "/" + name).c_str(), &info) == 0) out.push_back({id, static_cast<std::uint64_t>(info.st_size)});
  });
  std::sort(out.begin(), out.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) { return a.id > b.id; });
  return out;
}

std::optional<HistoryIndex::Folder> HistoryIndex::get(const std::string& folder) {
  std::lock_guard lock(mutex_);
  auto it = folders_.find(folder);
  if (it == folders_.end()) return std::nullopt;
  return it->second;
}

void HistoryIndex::put(const std::string& folder, Folder known) {
  std::lock_guard lock(mutex_);
  folders_[folder] = std::move(known);
}

void HistoryIndex::forget(const std::string& folder) {
  std::lock_guard lock(mutex_);
  folders_.erase(folder);
}

Status history_add(std::string_view data_folder, std::string_view path, std::string_view content, bool force,
                   std::uint64_t now_ms) {
  HistoryIndex fresh;
  return history_add(data_folder, path, content, force, now_ms, fresh);
}

Status history_add(std::string_view data_folder, std::string_view path, std::string_view content, bool force,
                   std::uint64_t now_ms, HistoryIndex& index) {
  if (content.size() > kMaxSnapshotBytes) return ok_status();
  const std::string folder = history_dir(data_folder, path);
  bool exists = false;
  bool private_mode = false;
  HistoryIndex::Folder known = look_at(folder, index.get(folder), exists, private_mode);
  index.put(folder, known);
  if (!known.ids.empty()) {
    const std::uint64_t newest = known.ids.front();
    const std::uint64_t age = now_ms >= newest ? now_ms - newest : 0;
    if (!force && age < kSnapshotIntervalMs) return ok_status();
  }
  // Taken only once the text may be stored: most saves come within the interval.
  const std::string digest = content_digest(content);
  if (!known.ids.empty() && newest_is(folder, known.ids.front(), content, digest, known)) return ok_status();
  bool tightened = false;
  if (!known.made_private || !private_mode) {
    std::error_code ec;
    std::filesystem::create_directories(std::string(data_folder), ec);
    if (ec) return fail(folder + ": " + system_reason(ec.value()));
    if (auto made =
            make_private_folder(std::string(data_folder) + "/" + std::string(kHistoryFolderName), tightened);
        !made)
      return made;
    bool folder_tightened = false;
    if (auto made = make_private_folder(folder, folder_tightened); !made) return made;
    tightened = tightened || folder_tightened;
  }
  struct stat written {};
  if (auto stored = write_snapshot(snapshot_path(folder, now_ms), content, digest, written); !stored) {
    index.forget(folder);
    return stored;
  }
  if (std::find(known.ids.begin(), known.ids.end(), now_ms) == known.ids.end()) {
    known.ids.push_back(now_ms);
    std::sort(known.ids.begin(), known.ids.end(), std::greater<>());
  }
  keep_newest(folder, known.ids);
  // Versions in a folder that was already private were private from the start.
  if (tightened) tighten_snapshots(folder);
  // Our own changes are in; whatever else changed the folder in the same tick
  // is found by reading its names at the next add.
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    index.forget(folder);
    return ok_status();
  }
  known.dev = st.st_dev;
  known.ino = st.st_ino;
  known.changed = st.st_ctim;
  known.settled = false;
  known.made_private = (st.st_mode & 07777) == kPrivateFolderMode;
  known.newest_id = now_ms;
  known.newest_ino = written.st_ino;
  known.newest_size = written.st_size;
  known.newest_modified = written.st_mtim;
  known.newest_digest = written.st_ino != 0 ? digest : std::string();
  index.put(folder, std::move(known));
  return ok_status();
}

std::vector<SnapshotInfo> history_list(std::string_view data_folder, std::string_view path) {
  return list_snapshots(history_dir(data_folder, path));
}

Result<std::string> history_read(std::string_view data_folder, std::string_view path, std::uint64_t id) {
  auto text = read_snapshot(history_dir(data_folder, path), id);
  if (!text) return text.failure();
  if (!is_valid_utf8(*text)) return fail(std::string(kInvalidUtf8Message));
  return std::move(*text);
}

Result<std::uint64_t> system_now_ms() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  if (ms < 0) return fail(std::string(kClockBefore1970Message));
  return static_cast<std::uint64_t>(ms);
}

}  // namespace vaxel
