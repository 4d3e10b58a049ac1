/*
 * Routes "plugin:" calls to the window layer and others to the command table.
 */
#include "app/call_router.h"

namespace vaxel {

void route_call(App& app, CommandCall call, Reply reply) {
  if (call.name.rfind("plugin:", 0) == 0) {
    if (!run_framework_command(app, call, reply)) reply(Answer::failure(call.name + " not allowed"));
    return;
  }
  // Copied because the failure message needs it after `call` is moved.
  std::string name = call.name;
  if (!dispatch_command(app.commands, app.command_context, *app.runner, std::move(call), reply))
    reply(Answer::failure(command_not_found_message(name)));
}

}  // namespace vaxel
