#pragma once
#include "app/app_state.h"

namespace vaxel {

// Files dragged onto the window from outside are taken over natively and given to
// the page as "window-drag-drop" events with their paths, as the page routes them
// (terminal or image import); the web view itself never receives them.
void install_file_drop(App& app, GtkWidget* view);

}  // namespace vaxel
