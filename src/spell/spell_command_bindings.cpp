#include "bridge/command_registry.h"

namespace vaxel {

// Commands of the spell suggestions.
void register_spell_commands(CommandTable&) {}

}  // namespace vaxel
