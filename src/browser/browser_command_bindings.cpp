#include "bridge/command_registry.h"

namespace vaxel {

// Commands of the browser pane.
void register_browser_commands(CommandTable&) {}

}  // namespace vaxel
