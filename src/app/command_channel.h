#pragma once
#include "app/app_state.h"

namespace vaxel {

// Registers the JSON command channel (a script message handler with reply) on the
// main view's content manager only; other views never get it.
void install_command_channel(App& app, WebKitUserContentManager* manager);

// The script that runs at document start in the main page: it queues events per
// name until the page listens to that name, and answers close requests.
extern const char* const kEventShimScript;

}  // namespace vaxel
