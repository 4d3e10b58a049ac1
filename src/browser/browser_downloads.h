#pragma once
// Downloads of the browser pane: each is staged in a private folder of its own,
// then moved where the user says, or discarded when the user cancels.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr char kDownloadFailedMessage[] = "Download failed";

// A file name from a proposed path: its last component, as valid UTF-8, without
// control characters; "download" when nothing usable is left.
std::string safe_download_name(std::string_view path);

// The name for a download that was not staged: taken from the address's path
// when it has one, else from the file the web view wrote.
std::string download_name_from_url(std::string_view url, std::string_view final_path);

// The staging folder of one download: "{root}/{pid}-{number}".
std::string staging_folder(std::string_view root, long pid, std::uint64_t number);

// The next download number of this process (0, 1, ...).
std::uint64_t next_download_number();

// What the page is told about a finished download.
struct DownloadNotice {
  std::string message;
  bool error = false;
};

// Completes a download once the user has answered the save dialog: moves the
// file to `target` (renaming, or copying across file systems), then removes a
// staged download's folder. Answers the notice, or nothing for a cancelled
// staged download.
std::optional<DownloadNotice> save_downloaded_file(const std::optional<std::string>& target,
                                                   const std::string& downloaded, bool staged);

// Staged downloads in progress, keyed by their download object (two downloads of
// one address never collide).
class PendingDownloads {
 public:
  void add(const void* download, std::string staged_path);
  std::optional<std::string> take(const void* download);

 private:
  std::mutex mutex_;
  std::map<const void*, std::string> staged_;
};

}  // namespace vaxel
