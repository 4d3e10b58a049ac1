/*
 * Works out folder paths as text from environment variables, the password database and the /proc
 * link to the running executable. Config and data lookups share one helper that picks a base and
 * appends kIdentifier, while resource paths hang off the executable's folder. A base that cannot
 * be found becomes a failure with kUnknownPathMessage; the temp folder falls back to /tmp instead.
 */
#include "platform/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/build_settings.h"

namespace vaxel {
namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string home_folder() {
  std::string home = env_or_empty("HOME");
  if (!home.empty()) return home;
  // getpwuid answers from static storage, so the folder is copied out at once.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

// An XDG base folder: the variable when it holds an absolute path, else $HOME/<fallback>.
Result<std::string> xdg_folder(const char* variable, const char* fallback) {
  std::string base = env_or_empty(variable);
  // A relative value counts as unset: with XDG_DATA_HOME=share and HOME=/home/u the base becomes
  // /home/u/.local/share.
  if (base.empty() || base.front() != '/') {
    std::string home = home_folder();
    if (home.empty()) return fail(std::string(kUnknownPathMessage));
    base = home + "/" + fallback;
  }
  return base + "/" + std::string(kIdentifier);
}

}  // namespace

Result<std::string> config_folder() { return xdg_folder("XDG_CONFIG_HOME", ".config"); }
Result<std::string> data_folder() { return xdg_folder("XDG_DATA_HOME", ".local/share"); }
Result<std::string> local_data_folder() { return data_folder(); }

Result<std::string> resource_folder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(std::string(kUnknownPathMessage));
  return exe.parent_path().string();
}

std::string temp_folder() {
  std::string tmp = env_or_empty("TMPDIR");
  return tmp.empty() ? std::string("/tmp") : tmp;
}

Result<std::string> resolve_resource(std::string_view relative) {
  auto folder = resource_folder();
  if (!folder) return folder;
  return (std::filesystem::path(*folder) / std::string(relative)).string();
}

}  // namespace vaxel
