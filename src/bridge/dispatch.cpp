#include "bridge/dispatch.h"

#include <memory>

namespace vaxel {

std::string command_not_found_message(const std::string& name) {
  return "Command " + name + " not found";
}

Answer run_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context) {
  ArgReader args(spec.name, call.args ? &*call.args : nullptr);
  CommandRequest request{call, args, context};
  try {
    return spec.handler(request);
  } catch (const ArgError& e) {
    return Answer::failure(e.what());
  } catch (const std::exception& e) {
    // A handler bug must answer its one call, never take the program down.
    return Answer::failure(spec.name + ": " + e.what());
  }
}

bool dispatch_command(const CommandTable& table, CommandContext& context, TaskRunner& runner,
                      CommandCall call, Reply reply) {
  const CommandSpec* spec = table.find(call.name);
  if (!spec) return false;
  if (spec->runs == Runs::Main) {
    reply(run_command(*spec, call, context));
    return true;
  }
  auto job = [spec, &context, &runner, call = std::move(call), reply = std::move(reply)]() mutable {
    auto answer = std::make_shared<Answer>(run_command(*spec, call, context));
    runner.post_main([reply = std::move(reply), answer] { reply(std::move(*answer)); });
  };
  if (spec->runs == Runs::Task) runner.run_task(std::move(job));
  else runner.run_blocking(std::move(job));
  return true;
}

}  // namespace vaxel
