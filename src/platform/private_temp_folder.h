#pragma once
// A private folder in the user's temporary folder for files a child process
// reads (the pictures pandoc embeds). The folder is locked while its run holds
// it, so a killed run's folder can be told from one in use by another run of
// the program, in this instance or another.
#include <optional>
#include <string>
#include <string_view>

namespace vaxel {

// Created with mode 0700 as `parent` (temp_folder() when absent) /
// `prefix` + six letters or digits, locked for the object's life and removed
// with its files when it goes. Making one first removes the leftovers of
// killed runs with the same prefix (see remove_stale_temp_folders).
class PrivateTempFolder {
 public:
  explicit PrivateTempFolder(std::string_view prefix, std::optional<std::string> parent = std::nullopt);
  ~PrivateTempFolder();
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

  // Nothing when no folder could be made; error() then holds errno.
  const std::optional<std::string>& path() const { return path_; }
  int error() const { return error_; }

 private:
  std::optional<std::string> path_;
  int fd_ = -1;
  int error_ = 0;
};

// Removes from `parent` the folders named `prefix` + six letters or digits that
// belong to this user, have mode 0700, are not locked (their run is gone: the
// lock dies with it) and have not changed for `min_age_seconds` (one made a
// moment ago may not be locked yet), with the files in them. Answers how many
// were removed.
int remove_stale_temp_folders(const std::string& parent, std::string_view prefix, int min_age_seconds = 2);

}  // namespace vaxel
