#pragma once
// Writing an export over the file the user chose, the way documents are saved:
// the bytes go to a temporary file beside the target, which is then renamed
// over it. A failed export leaves the old file whole, and a target that is not
// a regular file (a pipe, a device, a folder) is refused before anything waits
// on it.
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

inline constexpr std::string_view kNotARegularExportTarget = "not a regular file";

// Where an export to `path` goes: the path itself, or the file a symbolic link
// names. Fails "{path}: {reason}" when it exists and is not a regular file.
Result<std::string> export_target(std::string_view path);

// A new, empty file beside `target` that an export can be written into; it
// keeps the target's extension, so programs that look at it know the format.
// Its descriptor holds a lock until it is closed: keep it open until the
// export is committed or abandoned. Leftovers of killed exports in the
// folder are removed first.
struct ExportTempFile {
  std::string path;
  int fd = -1;
};
Result<ExportTempFile> create_export_temp(std::string_view path, const std::string& target);

// Gives the finished temporary file the target's permissions (or a new file's)
// and renames it over the target; removes it on failure.
Status commit_export_temp(std::string_view path, const std::string& target, const std::string& temp);

// The three steps for bytes in memory.
Status replace_export_file(std::string_view path, std::string_view bytes);

}  // namespace vaxel
