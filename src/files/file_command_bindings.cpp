#include "bridge/command_registry.h"

namespace vaxel {

void register_file_commands(CommandTable&) {}

}  // namespace vaxel
