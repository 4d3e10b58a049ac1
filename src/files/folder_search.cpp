#include "files/folder_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "files/path_guard.h"
#include "files/utf8_text.h"
#include "platform/file_path.h"

namespace vaxel {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

struct Entry {
  std::string key;   // lower-cased name, the sort key
  std::string name;  // as the system gave it
  bool is_dir = false;
  bool is_regular = false;
};

struct Folder {
  std::string path;  // as text: the root as sent joined with the names below it
  int depth = 0;
};



// Lists a folder by descriptor; links, hidden names and entries whose type cannot
// be read are left out. Nothing when the folder cannot be opened.
std::vector<Entry> list_folder(int fd) {
  std::vector<Entry> out;
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(fd));
  if (!dir) {
    close(fd);
    return out;
  }
  while (dirent* d = readdir(dir.get())) {
    std::string_view name = d->d_name;
    if (name.empty() || name.front() == '.') continue;
    unsigned char type = d->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dir.get()), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK
           : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == DT_LNK) continue;
    bool is_dir = type == DT_DIR;
    // Only folders and Markdown names matter; don't pay for lower-casing the rest.
    if (!is_dir && !is_markdown_file(name)) continue;
    std::string text = lossy_utf8(name);
    out.push_back({utf8_lower(text), std::string(name), is_dir, type == DT_REG});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Entry& a, const Entry& b) { return a.key < b.key; });
  return out;
}

// Reads a whole regular file of at most `max_bytes`; nothing when it is larger,
// not a regular file, or unreadable.
bool read_small_file(int folder_fd, const char* name, std::uint64_t max_bytes, std::string& out) {
  int fd = openat(folder_fd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) <= max_bytes;
  if (ok) {
    // One byte more than the size tells us the file grew since the stat.
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t filled = 0;
    while (filled < out.size()) {
      ssize_t n = read(fd, out.data() + filled, out.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    out.resize(filled);
    if (filled > max_bytes) ok = false;
  }
  close(fd);
  return ok;
}

class Walk {
 public:
  Walk(std::string_view root, std::string_view query, bool case_sensitive,
       const SearchLimits& limits)
      : root_(root), case_sensitive_(case_sensitive), limits_(limits) {
    needle_ = case_sensitive ? std::string(query) : utf8_lower(query);
    // Lines never hold a line feed, so such a needle matches nothing.
    can_match_ = needle_.find('\n') == std::string::npos;
  }

  SearchResult run() {
    std::vector<Folder> stack{{root_, 0}};
    bool first = true;
    while (!stack.empty() && !result_.truncated) {
      Folder folder = std::move(stack.back());
      stack.pop_back();
      // The root may be a link (the user chose it); links below it are never entered.
      int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (first ? 0 : O_NOFOLLOW);
      first = false;
      int fd = open(folder.path.c_str(), flags);
      if (fd < 0) continue;
      std::vector<Folder> subfolders;
      search_folder_entries(fd, folder, subfolders);
      std::for_each(subfolders.rbegin(), subfolders.rend(),
                    [&](Folder& f) { stack.push_back(std::move(f)); });
    }
    return std::move(result_);
  }

 private:
  void search_folder_entries(int fd, const Folder& folder, std::vector<Folder>& subfolders) {
    int keep = dup(fd);  // fdopendir owns `fd`; files are opened relative to `keep`
    std::vector<Entry> entries = list_folder(fd);
    if (keep < 0) return;
    for (const Entry& entry : entries) {
      if (entry.is_dir) {
        if (folder.depth < limits_.max_depth)
          subfolders.push_back({join_path(folder.path, entry.name), folder.depth + 1});
        continue;
      }
      if (++examined_ > limits_.max_files) {
        result_.truncated = true;
        break;
      }
      if (!entry.is_regular) continue;
      if (!read_small_file(keep, entry.name.c_str(), limits_.max_file_bytes, buffer_)) continue;
      if (!is_valid_utf8(buffer_)) continue;
      search_text(folder, entry);
      if (result_.truncated) break;
    }
    close(keep);
  }

  // Finds matching lines by searching the whole file (lower-cased once when case
  // does not matter; lower-casing never moves a line feed) and mapping each match
  // back to its line.
  void search_text(const Folder& folder, const Entry& entry) {
    if (!can_match_) return;
    const std::string& haystack = case_sensitive_ ? buffer_ : (lowered_ = utf8_lower(buffer_));
    LineCursor original(buffer_);
    size_t line_start = 0, line_no = 1, pos = 0;
    while (pos < haystack.size()) {
      const void* found = memmem(haystack.data() + pos, haystack.size() - pos, needle_.data(),
                                 needle_.size());
      if (!found) return;
      size_t at = static_cast<const char*>(found) - haystack.data();
      // Advance to the line holding the match.
      while (true) {
        size_t nl = haystack.find('\n', line_start);
        if (nl == std::string::npos || nl >= at) break;
        line_start = nl + 1;
        ++line_no;
      }
      size_t nl = haystack.find('\n', line_start);
      size_t line_end = nl == std::string::npos ? haystack.size() : nl;
      size_t content_end = (nl != std::string::npos && line_end > line_start &&
                            haystack[line_end - 1] == '\r') ? line_end - 1 : line_end;
      if (at + needle_.size() > content_end) {
        pos = at + 1;  // the match ran into the line's carriage return
        continue;
      }
      if (result_.hits.size() >= limits_.max_hits) {
        result_.truncated = true;
        return;
      }
      add_hit(folder, entry, line_no, original.line(line_no));
      if (nl == std::string::npos) return;
      pos = line_start = nl + 1;
      ++line_no;
    }
  }

  // Walks the original text forward to a given line number.
  class LineCursor {
   public:
    explicit LineCursor(std::string_view text) : text_(text) {}
    std::string_view line(size_t number) {
      while (number_ < number) {
        size_t nl = text_.find('\n', start_);
        start_ = nl == std::string_view::npos ? text_.size() : nl + 1;
        ++number_;
      }
      size_t nl = text_.find('\n', start_);
      size_t end = nl == std::string_view::npos ? text_.size() : nl;
      if (nl != std::string_view::npos && end > start_ && text_[end - 1] == '\r') --end;
      return text_.substr(start_, end - start_);
    }

   private:
    std::string_view text_;
    size_t start_ = 0;
    size_t number_ = 1;
  };

  void add_hit(const Folder& folder, const Entry& entry, size_t line_no, std::string_view line) {
    std::string name = lossy_utf8(entry.name);
    std::string text(utf8_prefix(trim_unicode_space(line), kMaxHitTextLength));
    result_.hits.push_back({lossy_utf8(join_path(folder.path, entry.name)), std::move(name),
                            static_cast<std::uint64_t>(line_no), std::move(text)});
  }

  std::string root_;
  bool case_sensitive_;
  SearchLimits limits_;
  std::string needle_;
  bool can_match_ = true;
  size_t examined_ = 0;
  std::string buffer_;
  std::string lowered_;
  SearchResult result_;
};

}  // namespace

void to_json(Json& j, const SearchHit& h) {
  j = Json::object();
  j["path"] = h.path;
  j["name"] = h.name;
  j["line"] = h.line;
  j["text"] = h.text;
}

void to_json(Json& j, const SearchResult& r) {
  j = Json::object();
  j["hits"] = r.hits;
  j["truncated"] = r.truncated;
}

Result<SearchResult> search_folder(std::string_view root, std::string_view query,
                                   bool case_sensitive) {
  if (auto s = check_any_path(root); !s) return s.failure();
  size_t length = utf8_length(query);
  if (length == 0 || length > kMaxQueryLength) return fail(std::string(kInvalidSearchText));
  struct stat st;
  if (stat(std::string(root).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return fail(std::string(root) + std::string(kNotAFolder));
  return search_markdown_files(root, query, case_sensitive);
}

SearchResult search_markdown_files(std::string_view root, std::string_view query,
                                   bool case_sensitive, const SearchLimits& limits) {
  return Walk(root, query, case_sensitive, limits).run();
}

}  // namespace vaxel
