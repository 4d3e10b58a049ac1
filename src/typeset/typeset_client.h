#pragma once
// The program's side of the typesetting helper: one long-lived Node.js child
// process that compiles Typst sources into PDF bytes. The program owns the
// world (main source, virtual files, fonts); the helper only compiles.
//
// Started on the first request, restarted on the next request after it dies
// or after it outgrew its memory limit, ended at exit by closing its stdin. Several threads may call `run` at once;
// the helper serves two compilations in parallel and queues the rest.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "bridge/result.h"

namespace vaxel {

// The main file's name in the helper's workspace.
inline constexpr std::string_view kTypesetMainFile = "main.typ";

struct TypesetFile {
  std::string name;  // no leading "/": img0.png, diag1.svg, math2.svg
  std::string bytes;
};

struct TypesetRequest {
  std::string main_source;         // served as "/main.typ"
  std::vector<TypesetFile> files;  // a later entry with the same name wins
};

struct TypesetDiagnostic {
  std::string message;
  std::optional<std::string> file;  // "main.typ", another virtual file, or none
  std::optional<long> line;         // the engine's 0-based line and column
  std::optional<long> column;
};

struct TypesetPdf {
  std::string pdf;
  int pages = 0;
  double engine_ms = 0;  // time spent inside the engine for this request
};

// The engine rejected the source, or could not write the PDF.
struct TypesetErrors {
  enum class Stage { Compile, Pdf } stage = Stage::Compile;
  std::vector<TypesetDiagnostic> diagnostics;
};

using TypesetOutcome = std::variant<TypesetPdf, TypesetErrors>;

// The longest one compilation may take once a compiler has taken it up (a
// build setting); past it the helper is killed, that request fails, and the
// requests that shared the helper run again on a new one.
std::chrono::milliseconds default_typeset_deadline();

// Resident memory past which the helper is ended once it has nothing to do
// (the next request starts a new one): what the engine keeps of earlier
// documents would otherwise grow over a long session.
inline constexpr std::size_t kDefaultHelperMemoryLimit = std::size_t{768} << 20;

// The failure of a request that ran past its deadline ("{}" is the seconds).
inline constexpr std::string_view kTypesetDeadlineExceeded =
    "typesetting took longer than {} seconds and was stopped";

// How to start the helper.
struct HelperLaunch {
  std::string node;                     // the Node.js executable, or empty: search PATH
  std::string script;                   // helper.js
  std::vector<std::string> font_files;  // passed to the engine as font data, in order; all required
  // Further fonts the engine reads from these files itself, after the ones
  // above and only when a character needs them; a missing file is left out.
  std::vector<std::string> font_paths;
  std::chrono::milliseconds deadline = default_typeset_deadline();
  std::size_t memory_limit_bytes = kDefaultHelperMemoryLimit;  // 0: no limit
};

// The default launch: node from PATH, the helper beside the executable, the
// four Open Sans faces, then the Noto faces of the scripts Open Sans lacks.
HelperLaunch default_helper_launch();

class TypesetHelper {
 public:
  explicit TypesetHelper(HelperLaunch launch);
  ~TypesetHelper();  // closes the helper's stdin and waits for it to end
  TypesetHelper(const TypesetHelper&) = delete;
  TypesetHelper& operator=(const TypesetHelper&) = delete;

  // The process-wide helper, created on first use.
  static TypesetHelper& shared();

  // Compiles one source. A failure (as opposed to engine errors in the
  // outcome) means the helper could not be started, stopped mid-request, or
  // the request ran past `deadline` (the launch's deadline when absent).
  Result<TypesetOutcome> run(const TypesetRequest& request,
                             std::optional<std::chrono::milliseconds> deadline = std::nullopt);

  // The deadline requests get unless they name one.
  std::chrono::milliseconds deadline() const { return launch_.deadline; }

  // The failure message of a request stopped at `deadline`.
  static std::string deadline_message(std::chrono::milliseconds deadline);

  // Starts the process-wide helper on a thread of its own when it is not
  // running, so that an export about to come finds it ready. Returns at once;
  // a failure shows again on the export that follows.
  static void prepare_shared();

  // The running helper's process id, or 0 (for tests).
  pid_t helper_pid();

  // How many requests a compiler of the running helper is working on (for tests).
  std::size_t requests_compiling();

  struct Process;

 private:
  Result<std::shared_ptr<Process>> running_process();
  // Forks on the launcher thread, which lives as long as this object: the
  // helper is told to die with the thread that started it, so that thread
  // must not be a short-lived one.
  pid_t fork_helper(const std::vector<char*>& argv, int stdin_fd, int stdout_fd);

  HelperLaunch launch_;
  std::mutex launcher_mutex_;
  std::condition_variable launcher_wake_;
  std::deque<std::function<void()>> launcher_jobs_;
  bool launcher_stopping_ = false;
  std::thread launcher_;
  std::mutex mutex_;
  std::shared_ptr<Process> process_;
};

}  // namespace vaxel
