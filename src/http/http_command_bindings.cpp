#include "bridge/command_registry.h"

namespace vaxel {

// Commands of the HTTP requests and environments.
void register_http_commands(CommandTable&) {}

}  // namespace vaxel
