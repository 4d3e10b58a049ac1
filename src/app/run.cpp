#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "bridge/call_secret.h"
#include "bridge/command_registry.h"
#include "platform/child_environment.h"

namespace vaxel {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;
constexpr int kStartFailure = 101;

[[noreturn]] void start_failure(const std::string& message) {
  std::cerr << message << std::endl;
  std::_Exit(kStartFailure);
}

struct ContextJob {
  GeneratedContext context;
  std::string error;
};

// The generated context is built on a thread with a large stack, as its tables
// are big; the main thread waits for it.
GeneratedContext build_context_on_thread() {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        try {
          j->context = build_generated_context();
        } catch (const std::exception& e) {
          j->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) start_failure(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.error.empty()) start_failure("failed to create the generated context: " + job.error);
  return std::move(job.context);
}

struct Options {
  bool automation = false;
  std::string test_dialogs;
  std::string test_ca_file;
  int test_write_delay_ms = 0;
};

Options read_options(const std::vector<std::string>& args) {
  Options options;
  for (const auto& a : args) {
    if (a == "--automation") options.automation = true;
    if (a.rfind("--test-dialogs=", 0) == 0) options.test_dialogs = a.substr(15);
    if (a.rfind("--test-ca=", 0) == 0) options.test_ca_file = a.substr(10);
    if (a.rfind("--test-write-delay=", 0) == 0) options.test_write_delay_ms = std::atoi(a.c_str() + 19);
  }
  // Scripted dialog answers, the test servers' CA and the slow disk exist for
  // end-to-end tests only.
  if (!options.automation) {
    options.test_dialogs.clear();
    options.test_ca_file.clear();
    options.test_write_delay_ms = 0;
  }
  return options;
}

void handle_final_exit(App& app) { stop_all_terminal_sessions(app.terminal); }

}  // namespace

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  Options options = read_options(args);
  // Only the explicit argument opens the program to a driver. An inherited
  // inspector variable would open a port that any local process could use to
  // drive the page and every command; it goes before WebKit, or any thread, starts.
  if (!options.automation) remove_automation_variables();
  gtk_init(&argc, &argv);

  // Deliberately never destroyed: tasks still running at exit end with the process.
  auto* app = new App();
  app->automation = options.automation;
  app->test_dialogs = options.test_dialogs;
  app->command_context.argv = args;
  app->command_context.test_ca_file = options.test_ca_file;
  app->command_context.test_write_delay_ms = options.test_write_delay_ms;
  app->command_context.terminal = &app->terminal;
  app->command_context.ask_save_path = [app](const std::string& suggested,
                                             std::function<void(std::optional<std::string>)> done) {
    FileDialogRequest request;
    request.save = true;
    request.default_path = suggested;
    show_file_dialog(*app, request, [done = std::move(done)](Json answer) {
      done(answer.is_string() ? std::optional<std::string>(answer.get<std::string>()) : std::nullopt);
    });
  };
  app->events = std::make_unique<WebEventSink>(*app);
  app->command_context.events = app->events.get();
  app->runner = std::make_unique<GtkTaskRunner>();
  try {
    app->call_secret = new_call_secret();
  } catch (const std::exception& e) {
    start_failure(std::string("error while building the application: ") + e.what());
  }
  app->context = build_context_on_thread();

  // The page loads first: the web process starts while the commands and the
  // window are built here. No page call is handled before gtk_main runs.
  start_page(*app);
  try {
    app->commands = build_command_table();
  } catch (const std::exception& e) {
    start_failure(std::string("error while building the application: ") + e.what());
  }

  if (auto built = create_main_window(*app); !built)
    start_failure("error while building the application: " + built.error());

  gtk_main();
  handle_final_exit(*app);
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace vaxel
