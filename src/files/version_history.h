#pragma once
// Per-document version history: earlier texts kept as "{ms}.md" files in a
// folder of the data folder named by a hash of the document's path.
#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"
#include "bridge/result.h"

namespace vaxel {

inline constexpr std::uint64_t kMaxSnapshotBytes = 5'242'880;
inline constexpr std::uint64_t kSnapshotIntervalMs = 300'000;
inline constexpr std::size_t kSnapshotsKept = 30;

struct SnapshotInfo {
  std::uint64_t id = 0;    // save time, ms since 1970
  std::uint64_t size = 0;  // bytes
  bool operator==(const SnapshotInfo&) const = default;
};
void to_json(Json& j, const SnapshotInfo& s);

// 64-bit FNV-1a of the bytes, as 16 lower-case hexadecimal digits.
std::string fnv1a_hex(std::string_view bytes);

// data folder / "history" / fnv1a_hex(path): the path is only hashed, never opened.
std::string history_dir(std::string_view data_folder, std::string_view path);

// The id of a snapshot file name ("123.md", "+123.md"), or nothing.
std::optional<std::uint64_t> snapshot_id(std::string_view file_name);

// The folder's snapshots, newest first; empty when the folder cannot be read.
std::vector<SnapshotInfo> list_snapshots(const std::string& folder);

// What adds learnt of the history folders, kept for the next add so that an add
// neither lists the folder nor reads attributes while nothing else touched it.
// One per process; the adds of two documents may use it from two workers.
class HistoryIndex {
 public:
  struct Folder {
    // The folder as last seen: any entry added, removed or renamed since moves its change time.
    dev_t dev = 0;
    ino_t ino = 0;
    timespec changed{};
    // False while a change of the folder in the same clock tick could go unseen:
    // the names are then read again (without looking at the files already known).
    bool settled = false;
    // Both this folder and its parent were made private by an add of this process.
    bool made_private = false;
    std::vector<std::uint64_t> ids;  // newest first
    // The newest version as written by this process, and the digest of its text.
    std::uint64_t newest_id = 0;
    ino_t newest_ino = 0;
    off_t newest_size = 0;
    timespec newest_modified{};
    std::string newest_digest;
  };
  std::optional<Folder> get(const std::string& folder);
  void put(const std::string& folder, Folder known);
  void forget(const std::string& folder);

 private:
  std::mutex mutex_;
  std::map<std::string, Folder> folders_;
};

// Stores `content` as a new version unless it is too big, the newest version is
// younger than five minutes (unforced calls) or holds the same text.
Status history_add(std::string_view data_folder, std::string_view path, std::string_view content,
                   bool force, std::uint64_t now_ms);
// The same with what earlier adds learnt of the folder.
Status history_add(std::string_view data_folder, std::string_view path, std::string_view content,
                   bool force, std::uint64_t now_ms, HistoryIndex& index);

std::vector<SnapshotInfo> history_list(std::string_view data_folder, std::string_view path);

Result<std::string> history_read(std::string_view data_folder, std::string_view path, std::uint64_t id);

// Milliseconds since 1970 by the system clock; fails for a clock set before 1970.
Result<std::uint64_t> system_now_ms();

}  // namespace vaxel
