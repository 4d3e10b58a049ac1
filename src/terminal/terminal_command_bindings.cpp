#include "bridge/command_registry.h"

namespace vaxel {

// Commands of the terminal sessions.
void register_terminal_commands(CommandTable&) {}

}  // namespace vaxel
