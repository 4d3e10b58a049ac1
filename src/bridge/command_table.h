#pragma once
// The fixed table of named commands the page may call, and what a handler sees.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"
#include "bridge/arg_reader.h"

namespace vaxel {

class EventSink;
struct Terminal;

// Where a command's body runs.
enum class Runs {
  Main,      // on the main thread, inside the dispatch
  Task,      // on a worker thread
  TaskPool,  // on the blocking pool, so long work never occupies a worker
};

// The JSON text of a call's arguments, not read yet, where it arrived: the
// holder keeps those bytes alive, so megabytes are not copied to be carried.
struct ArgsText {
  std::shared_ptr<const void> holder;
  std::string_view text;

  static ArgsText of(std::string text) {
    auto held = std::make_shared<const std::string>(std::move(text));
    return ArgsText{held, *held};
  }
};

// One call as it arrived from the page.
struct CommandCall {
  std::string name;
  std::optional<Json> args;                   // absent when the call carried a raw byte body
  std::string body;                           // the raw byte body, if any
  std::map<std::string, std::string> headers;  // lower-case names
  // The arguments as JSON text not read yet, when `args` is empty: a command off
  // the main thread reads them there, so a large argument never holds the window.
  std::optional<ArgsText> args_text;
};

// Values the framework supplies to handlers; the page never sends them.
struct CommandContext {
  std::vector<std::string> argv;   // the process's command line, program first
  EventSink* events = nullptr;     // thread-safe
  Terminal* terminal = nullptr;
  void* main_window = nullptr;     // GtkWindow*, main thread only
  void* main_view = nullptr;       // WebKitWebView*, main thread only
  std::string test_ca_file;        // an extra CA for HTTPS, given only to automated test runs
  // Asks the user where to save a file (main thread; answers later, on the main
  // thread, with the chosen path or nothing). `suggested` is a path or a bare name.
  std::function<void(const std::string& suggested, std::function<void(std::optional<std::string>)> done)>
      ask_save_path;
  int test_write_delay_ms = 0;     // a slow disk for automated test runs: each document write waits this long
};

// What a handler receives: its arguments, the raw call and the framework values.
struct CommandRequest {
  const CommandCall& call;
  const ArgReader& args;
  CommandContext& context;
};

using Handler = std::function<Answer(CommandRequest&)>;

struct CommandSpec {
  std::string name;
  Runs runs;
  Handler handler;
};

class CommandTable {
 public:
  void add(std::string name, Runs runs, Handler handler);
  const CommandSpec* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, CommandSpec> commands_;
};

// The table of every command the program serves (one registration per subsystem).
CommandTable build_command_table();

}  // namespace vaxel
