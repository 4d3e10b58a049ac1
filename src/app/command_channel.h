#pragma once
#include "app/app_state.h"

namespace vaxel {

// Registers the JSON command channel (a script message handler with reply) on the
// main view's content manager only; other views never get it. WebKit offers the
// handler to every frame of the view, so each call must also carry the launch's
// call secret, which only the top frame's shim knows.
void install_command_channel(App& app, WebKitUserContentManager* manager);

// The script that runs at document start in the main page's top frame: it queues
// events per name until the page listens to that name, answers close requests and
// hands the call secret to the bridge once.
std::string event_shim_script(std::string_view call_secret);

// What a refused call learns.
inline constexpr std::string_view kRefusedMessage = "refused";

}  // namespace vaxel
