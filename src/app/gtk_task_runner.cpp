/*
 * Keeps blocking jobs in a pool of their own, so they cannot use up the threads that run ordinary
 * tasks.
 */
#include "app/gtk_task_runner.h"

#include <glib.h>

#include <algorithm>
#include <thread>

namespace vaxel {
namespace {

constexpr std::size_t kBlockingThreads = 8;

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 2.
std::size_t worker_count() { return std::max<std::size_t>(2, std::thread::hardware_concurrency()); }

}  // namespace

void invoke_on_main(std::function<void()> job) {
  auto* boxed = new std::function<void()>(std::move(job));
  // Called on the thread that is running the main loop, this runs the job at once, before
  // returning.
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

GtkTaskRunner::GtkTaskRunner() : workers_(worker_count()), blocking_(kBlockingThreads) {}

void GtkTaskRunner::run_task(std::function<void()> job) { workers_.submit(std::move(job)); }
void GtkTaskRunner::run_blocking(std::function<void()> job) { blocking_.submit(std::move(job)); }
void GtkTaskRunner::post_main(std::function<void()> job) { invoke_on_main(std::move(job)); }

}  // namespace vaxel
