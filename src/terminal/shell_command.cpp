/*
 * Assembles what a terminal session runs by trying candidates in order and testing each against
 * the file system. SHELL and HOME are looked up in the environment passed in, not in the process's
 * own.
 */
#include "terminal/shell_command.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vaxel {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // A bare name such as "bash" fails here, as PATH is not searched; S_ISREG keeps out folders,
  // which can carry the execute bit too.
  return !path.empty() && path.front() == '/' && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(path.c_str(), X_OK) == 0;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string login_shell() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell)
    return {};
  // The text lies inside buffer, so it is copied into the result before buffer goes.
  return found->pw_shell;
}

}  // namespace

std::string user_shell(const Environment& env) {
  if (auto it = env.find("SHELL"); it != env.end() && is_executable_file(it->second)) return it->second;
  if (std::string shell = login_shell(); is_executable_file(shell)) return shell;
  return "/bin/sh";
}

std::optional<std::string> shell_work_dir(const std::optional<std::string>& cwd, const Environment& env) {
  if (cwd && is_folder(*cwd)) return cwd;
  if (auto it = env.find("HOME"); it != env.end() && is_folder(it->second)) return it->second;
  return std::nullopt;
}

ShellCommand build_shell_command(const std::optional<std::string>& cwd, Environment env) {
  env.insert_or_assign("TERM", "xterm-256color");
  ShellCommand command;
  command.program = user_shell(env);
  command.work_dir = shell_work_dir(cwd, env);
  // Moved last, because both lookups above still read env.
  command.env = std::move(env);
  return command;
}

}  // namespace vaxel
