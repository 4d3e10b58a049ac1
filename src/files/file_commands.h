#pragma once
// The page's access to the user's files and folders: list, read, write, stat,
// trash, the command-line document, and opening a folder in an editor or the file
// manager. Every page-supplied path passes the path guard first; after that the
// path is used exactly as sent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"
#include "bridge/result.h"

namespace vaxel {

inline constexpr std::uint64_t kMaxTextFileBytes = 50ull * 1024 * 1024;
inline constexpr std::string_view kNotUtf8Reason = "stream did not contain valid UTF-8";
inline constexpr std::string_view kFileTooLarge = ": file too large";
inline constexpr std::string_view kCodeEditorNotFound = "codium/code not found";
// Listings show a name that is not valid UTF-8 with replacement characters; such
// a path names no file, and this says why instead of "No such file".
inline constexpr std::string_view kNameNotUtf8Reason =
    "the file name is not valid UTF-8 and cannot be opened by vaxel; rename the file";

// What the outside-change watch compares. Time and size alone miss a change
// that keeps both (sync tools copy the modification time): the file's identity
// (device and inode, new when a file is replaced) and its change time (set by
// every write, and by nothing that a user can set back) catch it.
struct FileStat {
  std::int64_t mtime = 0;  // milliseconds since 1970, 0 for earlier times
  std::uint64_t size = 0;
  std::string inode;       // "device:inode"
  std::string ctime;       // "seconds.nanoseconds" of the last change of the file or its metadata
  bool operator==(const FileStat&) const = default;
};
void to_json(Json& j, const FileStat& s);

struct ListDirEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  bool operator==(const ListDirEntry&) const = default;
};
void to_json(Json& j, const ListDirEntry& e);

// Sorted: folders first, then by the names lower-cased and compared as UTF-8
// bytes; names equal after lower-casing keep the order the system listed them in.
Result<std::vector<ListDirEntry>> list_dir(std::string_view path);
// The same listing as JSON text, written straight from the folder: a folder of
// 100,000 files answers without building entries or a JSON tree of them first.
Result<std::string> list_dir_text(std::string_view path);
// The same listing for the sidebar, compact, with a stamp of what it holds: the
// stamp, a NUL, the folder's text ending in "/" (an entry's path is it followed
// by the name), then per entry a NUL, "d" for a folder or "f" for a file, and
// the name (names never hold a NUL). When the stamp equals `since` the answer is
// the stamp alone: a refresh of an unchanged folder of 100,000 entries then
// sends and parses nothing.
Result<std::string> list_dir_compact(std::string_view path, std::string_view since);
// Milliseconds since 1970 (0 for earlier times), or nothing when the file is missing.
Result<std::optional<std::int64_t>> file_mtime(std::string_view path);
// Modification time, size, identity and change time, or nothing when the file is missing.
Result<std::optional<FileStat>> file_stat(std::string_view path);
Result<std::string> read_text_file(std::string_view path);
// Replaces the file atomically and durably and answers the stamp of what it
// wrote (as `file_stat` reads it afterwards); see the definition for the details.
Result<FileStat> write_text_file(std::string_view path, std::string_view content);
Status delete_file(std::string_view path);

// The first argument after the program's own that names an existing Markdown
// file, made absolute against `cwd` (lexically). Nothing when there is none, or
// when it is relative and the working folder is unknown.
std::optional<std::string> initial_file(const std::vector<std::string>& args,
                                        const std::optional<std::string>& cwd);

// The `codium` or `code` executable of the first PATH folder holding one.
std::optional<std::string> find_code_editor();
std::optional<std::string> code_editor_name();
Status open_in_code_editor(std::string_view path);
Status open_in_file_manager(std::string_view path);

}  // namespace vaxel
