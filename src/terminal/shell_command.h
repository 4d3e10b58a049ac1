#pragma once
// What a terminal runs: the user's shell, the environment it sees and the folder
// it starts in.
#include <map>
#include <optional>
#include <string>

#include "platform/pseudo_terminal.h"

namespace vaxel {

using Environment = std::map<std::string, std::string>;

// $SHELL when it names an executable file by absolute path, else the user's login
// shell from the password database, else /bin/sh.
std::string user_shell(const Environment& env);

// The folder a shell starts in: `cwd` when it names an existing folder (links
// followed); else $HOME when that is one; else nothing (our own folder).
std::optional<std::string> shell_work_dir(const std::optional<std::string>& cwd, const Environment& env);

// The whole command: the shell with no arguments, our environment with
// TERM=xterm-256color, and the start folder.
ShellCommand build_shell_command(const std::optional<std::string>& cwd, Environment env);

}  // namespace vaxel
