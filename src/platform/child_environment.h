#pragma once
// The environment our children (shells, pandoc, the typesetting helper, editors)
// start with: ours without the variables that open this program to automation.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vaxel {

// WebKit opens a remote-inspector port when it finds one of these at start; whoever
// reaches that port drives the main page and every command.
inline constexpr std::array<const char*, 2> kAutomationVariables = {"WEBKIT_INSPECTOR_SERVER",
                                                                    "WEBKIT_INSPECTOR_HTTP_SERVER"};
bool is_automation_variable(std::string_view name);

// Removes every automation variable from our own environment. Only while the
// process has a single thread: the environment is not safe to change beside a reader.
void remove_automation_variables();

// The process environment as it is now, automation variables left out.
std::map<std::string, std::string> child_environment();

// child_environment() as the NULL-terminated array execve and posix_spawn take.
// Built before a fork: nothing between fork and exec may allocate.
class EnvironBlock {
 public:
  EnvironBlock();
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

}  // namespace vaxel
