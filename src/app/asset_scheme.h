#pragma once
#include "app/app_state.h"

namespace vaxel {

// Serves "vaxel://localhost/" from the embedded asset table, and the byte channel
// "vaxel://localhost/__ipc/<command>" (POST, main view only) from the command table.
void register_asset_scheme(App& app, WebKitWebContext* context);

}  // namespace vaxel
