/*
 * Names, stages and completes downloads. A staged download gets a numbered folder, waits in
 * PendingDownloads under its object's address and is taken out when it finishes;
 * save_downloaded_file then moves it to the chosen path and removes the folder. Errors of the move
 * are collected as error codes and worded into the notice.
 */
#include "browser/browser_downloads.h"

#include <glib.h>

#include <filesystem>
#include <system_error>

#include "platform/web_url.h"

namespace vaxel {
namespace {

// Tested on whole code points, because the values 0x80 to 0x9F also occur as bytes inside longer
// UTF-8 characters.
bool is_control(gunichar c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The path part of a URL ("" when it has none).
std::string_view url_path(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto path_start = url.find('/', scheme_end + 3);
  if (path_start == std::string_view::npos) return {};
  auto path = url.substr(path_start);
  return path.substr(0, path.find_first_of("?#"));
}

void remove_folder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

std::string safe_download_name(std::string_view path) {
  auto slash = path.rfind('/');
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Returns an allocated copy with broken sequences replaced, which lets the loop step by whole
  // characters.
  gchar* valid = g_utf8_make_valid(last.data(), static_cast<gssize>(last.size()));
  std::string name;
  for (const gchar* p = valid; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (is_control(c)) continue;
    name.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  g_free(valid);
  // "." and ".." would name a folder rather than a file once joined to one.
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string download_name_from_url(std::string_view url, std::string_view final_path) {
  std::string_view path = url_path(url);
  if (!path.empty() && path.front() == '/') {
    // Decoding comes first, so an encoded slash counts as a separator too: "a%2Fb.txt" ends as
    // "b.txt".
    std::string name = safe_download_name(percent_decode(path.substr(path.rfind('/') + 1)));
    // "download" also stands for no usable name, so it falls through to the file the web view
    // wrote.
    if (name != "download") return name;
  }
  return safe_download_name(final_path);
}

std::string staging_folder(std::string_view root, long pid, std::uint64_t number) {
  return std::string(root) + "/" + std::to_string(pid) + "-" + std::to_string(number);
}

std::uint64_t next_download_number() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1);
}

std::optional<DownloadNotice> save_downloaded_file(const std::optional<std::string>& target,
                                                   const std::string& downloaded, bool staged) {
  std::optional<DownloadNotice> notice;
  if (target && !target->empty()) {
    if (*target == downloaded) {
      notice = DownloadNotice{"Saved " + *target, false};
    } else {
      std::error_code ec;
      std::filesystem::rename(downloaded, *target, ec);
      if (ec) {
        // Across file systems a rename fails; a copy then does the move.
        ec.clear();
        std::filesystem::copy_file(downloaded, *target, std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) std::filesystem::remove(downloaded, ec);
      }
      notice = ec ? DownloadNotice{*target + ": " + ec.message(), true} : DownloadNotice{"Saved " + *target, false};
    }
  } else if (!staged) {
    // An unstaged file without a target stays where it is and is still reported.
    notice = DownloadNotice{"Saved " + downloaded, false};
  }
  // Must follow the move, since it deletes whatever the folder still holds.
  if (staged) remove_folder(std::filesystem::path(downloaded).parent_path().string());
  return notice;
}

void PendingDownloads::add(const void* download, std::string staged_path) {
  std::lock_guard lock(mutex_);
  staged_[download] = std::move(staged_path);
}

// Looks up and erases under one lock, so a second take of the same download yields nothing and a
// new object at a reused address finds no stale path.
std::optional<std::string> PendingDownloads::take(const void* download) {
  std::lock_guard lock(mutex_);
  auto it = staged_.find(download);
  if (it == staged_.end()) return std::nullopt;
  std::string path = std::move(it->second);
  staged_.erase(it);
  return path;
}

}  // namespace vaxel
