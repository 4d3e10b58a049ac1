#pragma once
#include "app/app_state.h"
#include "bridge/result.h"

namespace vaxel {

// Creates the web context, the window "main" with its web view and page.
Status create_main_window(App& app);

}  // namespace vaxel
