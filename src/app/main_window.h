#pragma once
#include "app/app_state.h"
#include "bridge/result.h"

namespace vaxel {

// Creates the web context and the main web view, and starts loading the page.
void start_page(App& app);

// Builds the window "main" around the view start_page created.
Status create_main_window(App& app);

}  // namespace vaxel
