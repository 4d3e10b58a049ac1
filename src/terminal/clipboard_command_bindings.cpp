#include "bridge/command_registry.h"
#include "terminal/clipboard_commands.h"

namespace vaxel {

void register_clipboard_commands(CommandTable& table) {
  // Reads run as tasks: the worker waits for the main loop's answer, the loop never waits.
  table.add("clipboard_get", Runs::Task, [](CommandRequest&) { return to_answer(clipboard_get()); });
  table.add("primary_get", Runs::Task, [](CommandRequest&) { return to_answer(primary_get()); });
  table.add("clipboard_set", Runs::Main, [](CommandRequest& r) {
    return to_answer(clipboard_set(r.args.required<std::string>("text")));
  });
  table.add("primary_set", Runs::Main, [](CommandRequest& r) {
    return to_answer(primary_set(r.args.required<std::string>("text")));
  });
}

}  // namespace vaxel
