#pragma once
// Runs command tasks on two thread pools and hands answers back to the GTK main loop.
#include "bridge/dispatch.h"
#include "bridge/thread_pool.h"

namespace vaxel {

class GtkTaskRunner : public TaskRunner {
 public:
  GtkTaskRunner();
  void run_task(std::function<void()> job) override;
  void run_blocking(std::function<void()> job) override;
  // Default priority, not idle: answers must not queue behind redraws.
  void post_main(std::function<void()> job) override;

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

// Posts `job` to the main loop from any thread; jobs of one thread keep their order.
void invoke_on_main(std::function<void()> job);

}  // namespace vaxel
