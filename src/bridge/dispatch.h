#pragma once
// Routes one call to its handler on the right thread and delivers exactly one answer.
#include <functional>

#include "bridge/command_table.h"

namespace vaxel {

// Where work runs. The GTK layer posts to the main loop; tests use plain threads.
class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void run_task(std::function<void()> job) = 0;
  virtual void run_blocking(std::function<void()> job) = 0;
  virtual void post_main(std::function<void()> job) = 0;
};

using Reply = std::function<void(Answer)>;

std::string command_not_found_message(const std::string& name);

// Runs or starts the named command. Answers false, and calls nothing, for a name
// that is not in the table. `reply` is always called on the main thread.
bool dispatch_command(const CommandTable& table, CommandContext& context, TaskRunner& runner,
                      CommandCall call, Reply reply);

// Reads the arguments and runs the body on the calling thread.
Answer run_command(const CommandSpec& spec, const CommandCall& call, CommandContext& context);

}  // namespace vaxel
