#pragma once
// One entry for every call from the page, whichever transport carried it.
#include "app/app_state.h"
#include "bridge/dispatch.h"

namespace vaxel {

// Framework calls ("plugin:{group}|{command}") go to the window layer, the rest to
// the command table. `reply` runs exactly once, on the main thread.
void route_call(App& app, CommandCall call, Reply reply);

// The window layer's own commands; false when `name` is not one of them.
bool run_framework_command(App& app, const CommandCall& call, Reply& reply);

}  // namespace vaxel
