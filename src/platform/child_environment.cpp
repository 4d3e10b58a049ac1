/*
 * Walks environ into a map without the automation variables, and flattens that map into name=value
 * strings with a pointer array over them.
 */
#include "platform/child_environment.h"

#include <cstdlib>

extern char** environ;

namespace vaxel {

bool is_automation_variable(std::string_view name) {
  for (const char* v : kAutomationVariables)
    if (name == v) return true;
  return false;
}

void remove_automation_variables() {
  for (const char* v : kAutomationVariables) ::unsetenv(v);
}

std::map<std::string, std::string> child_environment() {
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    // An entry with no equals sign or no name before it is skipped.
    if (eq == std::string_view::npos || eq == 0) continue;
    if (is_automation_variable(text.substr(0, eq))) continue;
    env.insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
  }
  return env;
}

EnvironBlock::EnvironBlock() {
  for (auto& [name, value] : child_environment()) entries_.push_back(name + "=" + value);
  // Runs only once entries_ is complete: a later push_back could move the strings and leave these
  // pointers dangling.
  for (auto& e : entries_) pointers_.push_back(e.data());
  pointers_.push_back(nullptr);
}

}  // namespace vaxel
