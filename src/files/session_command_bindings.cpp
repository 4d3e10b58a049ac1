#include "bridge/command_registry.h"

namespace vaxel {

// Commands of the recovery session and version history.
void register_session_commands(CommandTable&) {}

}  // namespace vaxel
