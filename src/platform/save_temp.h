#pragma once
// Temporary files that a save writes beside its target before renaming them over
// it. Each is named after the document it belongs to and locked while its save
// runs, so the next save of that document can tell its own leftovers (from a
// save that was killed) from a save still running in another process, and never
// touches the temporary files of other documents or other users.
#include <string>
#include <string_view>

namespace vaxel {

struct SaveTemp {
  std::string path;
  int fd = -1;     // open for writing and locked; -1 when none could be made
  int error = 0;   // errno when no file could be made
};

// The start of every temporary name of a save of `target_name` (a file name, no
// folder): "." + name + ".vaxel-save-", with very long names shortened to a
// prefix and a hash so the temporary name stays within the file system's limit.
std::string save_temp_stem(std::string_view target_name);

// True when `entry` is a temporary name made for `target_name`.
bool is_save_temp_of(std::string_view entry, std::string_view target_name);

// True when `entry` is a temporary name a save of any document would make: the
// leftover of some save in the folder, whatever its document.
bool is_any_save_temp(std::string_view entry);

// Creates a new temporary file for `target_name` in `folder` (mode 0666 less the
// umask), locked for the life of its descriptor.
SaveTemp create_save_temp(const std::string& folder, std::string_view target_name);

// Removes the temporary files of earlier saves of `target_name` in `folder` that
// no running save holds: regular files owned by this user, not locked, and not
// changed for `min_age_seconds` (a file made a moment ago may not be locked yet).
// Answers how many were removed.
int remove_stale_save_temps(const std::string& folder, std::string_view target_name, int min_age_seconds = 2);

// Removes one leftover named `entry` in `folder` under the same conditions, when
// `entry` is a temporary name of a save (of any document). True when removed.
bool remove_stale_save_temp(const std::string& folder, std::string_view entry, int min_age_seconds = 2);

// Exports write a temporary file beside their target too: this prefix, six
// letters or digits, and the target's extension; locked while the export runs.
inline constexpr std::string_view kExportTempPrefix = ".vaxel-export-";

// True when `entry` is a temporary name an export makes.
bool is_export_temp(std::string_view entry);

// Removes one leftover named `entry` in `folder` under the conditions above,
// when `entry` is a temporary name of an export. True when removed.
bool remove_stale_export_temp(const std::string& folder, std::string_view entry, int min_age_seconds = 2);

// Every such leftover of an export in `folder`; answers how many were removed.
int remove_stale_export_temps(const std::string& folder, int min_age_seconds = 2);

}  // namespace vaxel
