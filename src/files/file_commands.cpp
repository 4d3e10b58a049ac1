#include "files/file_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>

#include "files/path_guard.h"
#include "files/utf8_text.h"
#include "platform/file_write.h"
#include "platform/opener.h"
#include "platform/save_temp.h"
#include "platform/spawn.h"
#include "platform/system_error.h"
#include "platform/trash.h"
#include "platform/file_path.h"

namespace vaxel {
namespace {

constexpr std::string_view kNotARegularFile = "not a regular file";
constexpr std::string_view kFolderNotDeleted = "is a folder, not a file";
constexpr std::string_view kCodeEditors[] = {"codium", "code"};

Failure io_failure(std::string_view subject, std::string_view reason) {
  return fail(std::string(subject) + ": " + std::string(reason));
}
Failure errno_failure(std::string_view subject, int error_number) {
  return io_failure(subject, system_reason(error_number));
}

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// A missing path that holds a replacement character most likely came from a
// listing of a name that is not valid UTF-8: say so.
Failure open_failure(std::string_view path, int error_number) {
  if (error_number == ENOENT && path.find(kReplacementCharacter) != std::string_view::npos)
    return io_failure(path, kNameNotUtf8Reason);
  return errno_failure(path, error_number);
}

std::int64_t mtime_ms(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

FileStat stamp_of(const struct stat& st) {
  // Text, not numbers: a 64-bit inode or a nanosecond time does not survive the page's numbers.
  return FileStat{mtime_ms(st), static_cast<std::uint64_t>(st.st_size),
                  std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino),
                  std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec)};
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports the close's own failure (a delayed write error).
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool is_folder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folder_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool folder_refuses_new_files(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

// The slow path when the file cannot be replaced by a new one. The whole new size
// is reserved before the first byte is written, so a full disk fails with the
// old file intact; only a crash during the write itself can still cut it short.
Result<FileStat> write_in_place(std::string_view path, const std::string& target, std::string_view content) {
  Fd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) return errno_failure(path, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return errno_failure(path, errno);
  if (!S_ISREG(st.st_mode)) return io_failure(path, kNotARegularFile);
  if (int err = overwrite_reserved(fd.get(), content)) return errno_failure(path, err);
  // Right after our last write, from the descriptor: not from the path a moment later.
  if (fstat(fd.get(), &st) != 0) return errno_failure(path, errno);
  if (int err = fd.close()) return errno_failure(path, err);
  return stamp_of(st);
}

// Gives the new file the target's owner and group. False when that is not
// allowed: replacing the target would then silently make the file ours.
bool take_over_ownership(int fd, const struct stat& target) {
  if (fchown(fd, target.st_uid, target.st_gid) == 0) return true;
  struct stat mine;
  return fstat(fd, &mine) == 0 && mine.st_uid == target.st_uid && mine.st_gid == target.st_gid;
}

void sync_folder(const std::string& folder) {
  // Makes the rename itself durable. Some file systems cannot sync a folder; the
  // file's data is already on disk then, so this is not reported.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) fsync(dir.get());
}

// The temporary files of this document's saves that a killed save left behind
// (a symbolic link's saves write beside the file it names).
void remove_leftovers_of(const std::string& path) {
  std::string target = canonical_path(path).value_or(path);
  remove_stale_save_temps(folder_of(target), name_of(target));
}

}  // namespace

void to_json(Json& j, const ListDirEntry& e) {
  j = Json::object();
  j["name"] = e.name;
  j["path"] = e.path;
  j["is_dir"] = e.is_dir;
}

namespace {

// One folder level, read and sorted. The names lie back to back in one buffer and
// an entry's path is the prefix followed by its name: a folder of 100,000 entries
// then touches a few megabytes, not tens in separate strings and vectors.
struct FolderListing {
  struct Item {
    std::size_t at;
    std::uint32_t size;
    bool is_dir;
  };
  std::string prefix;
  std::string names;
  std::vector<Item> items;
  // What the listing holds, whatever order the system gave it in: a sum and a
  // mix of one hash per entry (see stamp_text).
  std::uint64_t hash_sum = 0;
  std::uint64_t hash_mix = 0;

  std::string_view name(const Item& item) const { return std::string_view(names).substr(item.at, item.size); }
};

// A 64-bit finaliser (splitmix64): spreads every input bit over the whole word.
std::uint64_t spread_bits(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

void add_to_stamp(FolderListing& listing, std::string_view name, bool is_dir) {
  const std::uint64_t h = spread_bits(std::hash<std::string_view>{}(name) + (is_dir ? 1 : 0));
  listing.hash_sum += h;
  listing.hash_mix ^= spread_bits(h ^ 0x6a09e667f3bcc909ULL);
}

// The listing's stamp: its entry count and two order-free combinations of one
// well-mixed hash per entry (name and kind) and of the folder's text. A change
// of any entry changes it but with a chance of 2^-64 at most, however close in
// time the change came: unlike a folder's times, which some file systems keep
// in whole seconds or not at all.
std::string stamp_text(const FolderListing& listing) {
  const std::uint64_t folder = spread_bits(std::hash<std::string_view>{}(listing.prefix));
  char out[64];
  const int n = std::snprintf(out, sizeof out, "%zx-%016llx-%016llx", listing.items.size(),
                              static_cast<unsigned long long>(listing.hash_sum + folder),
                              static_cast<unsigned long long>(listing.hash_mix ^ folder));
  return std::string(out, static_cast<std::size_t>(n));
}

// Appends `raw` as text (invalid UTF-8 replaced) and answers its size.
std::uint32_t append_text(std::string& out, std::string_view raw) {
  const std::size_t before = out.size();
  if (is_valid_utf8(raw)) out += raw;
  else out += lossy_utf8(raw);
  return static_cast<std::uint32_t>(out.size() - before);
}

// One folder level as the system lists it, unsorted, with its stamp.
Result<FolderListing> scan_folder(std::string_view path) {
  if (auto s = check_any_path(path); !s) return s.failure();
  std::string folder(path);
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return open_failure(path, errno);
  FolderListing listing;
  // As text, a path is its folder's text and then its name's: the joining slash
  // ends any broken character at the folder's end.
  listing.prefix = lossy_utf8(join_path(folder, ""));
  std::string full = join_path(folder, "");
  const std::size_t folder_part = full.size();
  while (true) {
    errno = 0;
    dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) return errno_failure(path, errno);
      break;
    }
    std::string_view raw_name = entry->d_name;
    if (!raw_name.empty() && raw_name.front() == '.') {
      // What a killed save or export left behind goes when its folder is next looked at.
      if (!remove_stale_save_temp(folder, raw_name)) remove_stale_export_temp(folder, raw_name);
      continue;
    }
    bool dir_entry = entry->d_type == DT_DIR;
    if (!dir_entry && (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)) {
      full.resize(folder_part);
      full += raw_name;
      dir_entry = is_folder(full);
    }
    if (!dir_entry && !is_markdown_file(raw_name)) continue;
    const std::size_t at = listing.names.size();
    listing.items.push_back({at, append_text(listing.names, raw_name), dir_entry});
    add_to_stamp(listing, listing.name(listing.items.back()), dir_entry);
  }
  return listing;
}

// The scanned entries in listing order.
void sort_folder(FolderListing& listing) {
  // Folders before files, then names lower-cased and compared as UTF-8 bytes (a
  // name that is a prefix of another first). Sorted by index, on keys that lie
  // back to back like the names.
  std::string keys;
  keys.reserve(listing.names.size());
  std::vector<std::pair<std::size_t, std::size_t>> key_spans;
  key_spans.reserve(listing.items.size());
  for (const auto& item : listing.items) {
    const std::size_t at = keys.size();
    keys += utf8_lower(listing.name(item));
    key_spans.emplace_back(at, keys.size() - at);
  }
  const std::string_view all_keys(keys);
  std::vector<std::uint32_t> order(listing.items.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (listing.items[a].is_dir != listing.items[b].is_dir) return listing.items[a].is_dir;
    return all_keys.substr(key_spans[a].first, key_spans[a].second) <
           all_keys.substr(key_spans[b].first, key_spans[b].second);
  });
  std::vector<FolderListing::Item> sorted;
  sorted.reserve(order.size());
  for (std::uint32_t i : order) sorted.push_back(listing.items[i]);
  listing.items = std::move(sorted);
}

Result<FolderListing> read_folder(std::string_view path) {
  auto listing = scan_folder(path);
  if (listing) sort_folder(listing.value());
  return listing;
}

// A JSON string as the answer's serialiser writes it (the text is valid UTF-8).
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain, i - plain);
    plain = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text, plain, std::string_view::npos);
}

}  // namespace

Result<std::vector<ListDirEntry>> list_dir(std::string_view path) {
  auto listing = read_folder(path);
  if (!listing) return listing.failure();
  std::vector<ListDirEntry> entries;
  entries.reserve(listing->items.size());
  for (const auto& item : listing->items) {
    std::string name(listing->name(item));
    std::string full = listing->prefix + name;
    entries.push_back({std::move(name), std::move(full), item.is_dir});
  }
  return entries;
}

Result<std::string> list_dir_text(std::string_view path) {
  auto listing = read_folder(path);
  if (!listing) return listing.failure();
  std::string prefix;
  append_json_string(prefix, listing->prefix);
  // Escapes are rare; room for the plain text is reserved, and what is never
  // written is never touched.
  std::string out;
  out.reserve(2 + listing->items.size() * (prefix.size() + 40) + 2 * listing->names.size());
  out += '[';
  for (const auto& item : listing->items) {
    if (out.size() > 1) out += ',';
    const std::string_view name = listing->name(item);
    out += "{\"name\":\"";
    append_json_string(out, name);
    out += "\",\"path\":\"";
    out += prefix;
    append_json_string(out, name);
    out += item.is_dir ? "\",\"is_dir\":true}" : "\",\"is_dir\":false}";
  }
  out += ']';
  return out;
}

Result<std::string> list_dir_compact(std::string_view path, std::string_view since) {
  auto listing = scan_folder(path);
  if (!listing) return listing.failure();
  std::string stamp = stamp_text(*listing);
  // Unchanged: no sort, and nothing to send or parse.
  if (stamp == since) return stamp;
  sort_folder(listing.value());
  std::string out = std::move(stamp);
  out.reserve(out.size() + listing->prefix.size() + 3 * listing->items.size() + listing->names.size() + 1);
  out += '\0';
  out += listing->prefix;
  for (const auto& item : listing->items) {
    out += '\0';
    out += item.is_dir ? 'd' : 'f';
    out += listing->name(item);
  }
  return out;
}

Result<std::optional<std::int64_t>> file_mtime(std::string_view path) {
  auto st = file_stat(path);
  if (!st) return st.failure();
  if (!*st) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>((*st)->mtime);
}

void to_json(Json& j, const FileStat& s) {
  j = Json::object();
  j["mtime"] = s.mtime;
  j["size"] = s.size;
  j["inode"] = s.inode;
  j["ctime"] = s.ctime;
}

Result<std::optional<FileStat>> file_stat(std::string_view path) {
  if (auto s = check_any_path(path); !s) return s.failure();
  struct stat st;
  if (stat(std::string(path).c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<FileStat>();
    return errno_failure(path, errno);
  }
  return std::optional<FileStat>(stamp_of(st));
}

Result<std::string> read_text_file(std::string_view path) {
  if (auto s = check_file_path(path, kMarkdownExtensions); !s) return s.failure();
  // Non-blocking open: a FIFO that happens to end in .md must not freeze the window.
  Fd fd(::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return open_failure(path, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return errno_failure(path, errno);
  if (S_ISDIR(st.st_mode)) return errno_failure(path, EISDIR);
  if (!S_ISREG(st.st_mode)) return io_failure(path, kNotARegularFile);

  const size_t cap = kMaxTextFileBytes + 1;
  std::string data;
  data.resize(std::min<size_t>(cap, static_cast<size_t>(st.st_size) + 1));
  size_t filled = 0;
  while (filled < cap) {
    if (filled == data.size()) data.resize(std::min(cap, data.size() * 2 + 4096));
    ssize_t n = ::read(fd.get(), data.data() + filled, data.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_failure(path, errno);
    }
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  data.resize(filled);
  remove_leftovers_of(std::string(path));
  if (!is_valid_utf8(data)) return io_failure(path, kNotUtf8Reason);
  if (data.size() > kMaxTextFileBytes) return fail(std::string(path) + std::string(kFileTooLarge));
  return data;
}

// Saves by writing a temporary file beside the target, syncing it, renaming it
// over the target and syncing the folder, so a failed save (full disk, crash,
// power loss) leaves the old file whole. The target's permission bits, owner and
// group are kept; a symbolic link keeps pointing at the file it named, which is
// what gets replaced. The file is overwritten in place instead when it cannot be
// replaced as it is: the folder allows no new file, refuses the rename (a sticky
// folder and a file of another user), or the new file could not keep the old
// one's owner. Temporary files left by an earlier save that was killed are
// removed first.
//
// Answers the stamp of the file as written, taken from the written file itself
// rather than looked up afterwards: another program's write right after the save
// must show as a change, not become the stamp the page knows.
Result<FileStat> write_text_file(std::string_view path, std::string_view content) {
  if (auto s = check_file_path(path, kMarkdownOrHtmlExtensions); !s) return s.failure();
  std::string target(path);
  struct stat link_st;
  if (lstat(target.c_str(), &link_st) == 0 && S_ISLNK(link_st.st_mode)) {
    auto resolved = canonical_path(target);
    if (!resolved) return errno_failure(path, errno);
    target = std::move(*resolved);
  }
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return errno_failure(path, errno);
  if (exists && S_ISDIR(st.st_mode)) return errno_failure(path, EISDIR);
  if (exists && !S_ISREG(st.st_mode)) return io_failure(path, kNotARegularFile);

  // Renaming over a file we may not write would slip past its read-only mode;
  // refuse as writing in place would.
  if (exists && access(target.c_str(), W_OK) != 0) return errno_failure(path, errno);

  std::string folder = folder_of(target);
  std::string name = name_of(target);
  remove_stale_save_temps(folder, name);
  SaveTemp temp = create_save_temp(folder, name);
  if (temp.fd < 0) {
    if (exists && folder_refuses_new_files(temp.error)) return write_in_place(path, target, content);
    return errno_failure(path, temp.error);
  }
  Fd fd(temp.fd);
  auto drop_temp = [&] {
    fd.reset();
    ::unlink(temp.path.c_str());
  };
  auto abandon = [&](int err) {
    drop_temp();
    return errno_failure(path, err);
  };
  if (exists) {
    if (!take_over_ownership(fd.get(), st)) {
      drop_temp();
      return write_in_place(path, target, content);
    }
    // After the owner: a change of owner clears the set-id bits.
    if (fchmod(fd.get(), st.st_mode & 07777) != 0) return abandon(errno);
  }
  if (int err = write_all(fd.get(), content)) return abandon(err);
  if (fsync(fd.get()) != 0) return abandon(errno);
  struct stat written;
  if (fstat(fd.get(), &written) != 0) return abandon(errno);
  // Renamed while still open and locked, so no other save takes it for a leftover;
  // the fsync above has already reported any write error.
  if (::rename(temp.path.c_str(), target.c_str()) != 0) {
    int err = errno;
    drop_temp();
    if (exists && (err == EPERM || err == EACCES)) return write_in_place(path, target, content);
    return errno_failure(path, err);
  }
  // The rename moves the file's change time, so the stamp is read again through
  // the descriptor. Should another program have written to the file since (its
  // time or size moved), the stamp from before the rename stands, and the page
  // sees that write as the outside change it is.
  struct stat renamed;
  if (fstat(fd.get(), &renamed) == 0 && renamed.st_size == written.st_size &&
      renamed.st_mtim.tv_sec == written.st_mtim.tv_sec && renamed.st_mtim.tv_nsec == written.st_mtim.tv_nsec)
    written = renamed;
  fd.reset();
  sync_folder(folder);
  return stamp_of(written);
}

Status delete_file(std::string_view path) {
  if (auto s = check_file_path(path, kMarkdownExtensions); !s) return s.failure();
  // The trash takes the file the path names once links are followed.
  std::string target = canonical_path(path).value_or(std::string(path));
  // The trash takes folders too: a folder named like a document must not go with
  // everything in it, nor a FIFO or a device.
  if (struct stat st; ::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return S_ISDIR(st.st_mode) ? io_failure(path, kFolderNotDeleted) : io_failure(path, kNotARegularFile);
  if (auto s = move_to_trash(target); !s) return io_failure(path, s.error());
  return ok_status();
}

std::optional<std::string> initial_file(const std::vector<std::string>& args,
                                        const std::optional<std::string>& cwd) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    struct stat st;
    if (arg.empty() || stat(arg.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!is_markdown_file(arg)) continue;
    bool relative = arg.front() != '/';
    if (relative && (!cwd || cwd->empty() || cwd->front() != '/')) return std::nullopt;
    // Lexical: "." components and repeated slashes dropped, ".." and links left alone.
    std::string absolute = relative ? *cwd : "/";
    size_t pos = 0;
    while (pos <= arg.size()) {
      size_t end = arg.find('/', pos);
      if (end == std::string::npos) end = arg.size();
      std::string_view part = std::string_view(arg).substr(pos, end - pos);
      if (!part.empty() && part != ".") absolute = join_path(absolute, part);
      pos = end + 1;
    }
    return lossy_utf8(absolute);
  }
  return std::nullopt;
}

std::optional<std::string> find_code_editor() {
  const char* path_var = std::getenv("PATH");
  if (!path_var) return std::nullopt;
  std::string_view rest = path_var;
  while (true) {
    size_t colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // Relative entries (an empty one means ".") would run whatever sits in the
    // folder we happen to be started from.
    if (!folder.empty() && folder.front() == '/') {
      for (std::string_view name : kCodeEditors) {
        std::string candidate = join_path(folder, name);
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
          return candidate;
      }
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> code_editor_name() {
  auto editor = find_code_editor();
  if (!editor) return std::nullopt;
  return editor->substr(editor->find_last_of('/') + 1);
}

Status open_in_code_editor(std::string_view path) {
  if (auto s = check_existing_absolute_folder(path); !s) return s;
  auto editor = find_code_editor();
  if (!editor) return fail(std::string(kCodeEditorNotFound));
  if (auto s = spawn_detached({*editor, std::string(path)}); !s)
    return io_failure(*editor, s.error());
  return ok_status();
}

Status open_in_file_manager(std::string_view path) {
  if (auto s = check_existing_absolute_folder(path); !s) return s;
  if (auto s = open_folder_in_file_manager(path); !s) return io_failure(path, s.error());
  return ok_status();
}

}  // namespace vaxel
