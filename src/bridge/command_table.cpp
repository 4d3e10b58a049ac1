/*
 * Keeps commands in a map ordered by name, filled through add at registration and read through
 * find at dispatch.
 */
#include "bridge/command_table.h"

#include <stdexcept>

namespace vaxel {

void CommandTable::add(std::string name, Runs runs, Handler handler) {
  if (commands_.count(name)) throw std::logic_error("command registered twice: " + name);
  // The spec copies the name, because the next line moves the original into the key.
  CommandSpec spec{name, runs, std::move(handler)};
  commands_.emplace(std::move(name), std::move(spec));
}

const CommandSpec* CommandTable::find(const std::string& name) const {
  auto it = commands_.find(name);
  // Points into the map's own node, so it stays valid for a job on another thread as long as the
  // table lives.
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, spec] : commands_) out.push_back(name);
  return out;
}

}  // namespace vaxel
