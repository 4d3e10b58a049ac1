#pragma once
// Running a program to completion: argv (no shell), bytes on its standard
// input, its output captured, its exit status. Inherited descriptors are
// closed in the child. Input is written while output is read, so a child that
// writes much before it reads all its input cannot deadlock us.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vaxel {

struct ProcessSpec {
  std::vector<std::string> argv;        // argv[0] is looked up on PATH
  std::string_view stdin_bytes;         // written whole, then the pipe is closed
  bool capture_stdout = true;           // false: standard output goes to /dev/null
  std::optional<std::string> work_dir;  // absent: the caller's
  // Absent: no limit. Past it the child is killed and the run fails at Deadline.
  std::optional<std::chrono::milliseconds> deadline = std::nullopt;
};

struct ProcessRun {
  enum class Stage { Done, Start, Write, Wait, Deadline };
  Stage failed = Stage::Done;  // where it went wrong; Done when it ran to its end
  int error_number = 0;        // errno of the failure
  int exit_code = -1;          // -1 when the process ended by a signal
  int signal = 0;
  std::string out;
  std::string err;

  bool exited_zero() const { return failed == Stage::Done && exit_code == 0; }
};

// Starts the program and waits for it, up to the given deadline. A write failure
// (the child stopped reading) ends writing; the output is still read to its end
// and the child reaped, so `out`, `err` and the exit status stay meaningful.
ProcessRun run_process(const ProcessSpec& spec);

}  // namespace vaxel
