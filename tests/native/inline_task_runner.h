#pragma once
// A task runner for command tests: every job runs inside the dispatch, so a
// command's answer is in when the call returns.
#include <functional>

#include "bridge/dispatch.h"

namespace vaxel::testing_commands {

class InlineRunner : public TaskRunner {
 public:
  void run_task(std::function<void()> job) override { job(); }
  void run_blocking(std::function<void()> job) override { job(); }
  void post_main(std::function<void()> job) override { job(); }
};

}  // namespace vaxel::testing_commands
