#pragma once
// POSIX pseudo terminals: the controlling side stays with us, the shell side
// becomes the child's controlling terminal and its standard streams.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/result.h"

namespace vaxel {

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The controlling side of one pseudo terminal. Non-blocking, close-on-exec.
class PseudoTerminal {
 public:
  // Opens a pseudo terminal of the given size (each at least 1).
  static Result<PseudoTerminal> open(std::uint16_t rows, std::uint16_t cols);

  int fd() const { return master_.get(); }
  const std::string& shell_side_path() const { return shell_side_; }

  // An independent descriptor of the controlling side, for a reader or writer thread.
  Result<UniqueFd> clone() const;
  Status resize(std::uint16_t rows, std::uint16_t cols) const;
  // The process group the terminal's input goes to, or -1 when it cannot be told.
  pid_t foreground_group() const;

 private:
  UniqueFd master_;
  std::string shell_side_;
};

struct ShellCommand {
  std::string program;                       // absolute path
  std::vector<std::string> args;             // after argv[0]
  std::map<std::string, std::string> env;    // the whole environment
  std::optional<std::string> work_dir;       // absent: ours
};

// Starts `command` in a new session whose controlling terminal is the shell side
// of `pty`; every descriptor of ours above standard error is closed in the child,
// and its signal handling starts from the defaults.
Result<pid_t> spawn_on_terminal(const PseudoTerminal& pty, const ShellCommand& command);

// The short name the system gives a running process ("vim"), or empty when it
// cannot be read (the process has ended).
std::string process_name(pid_t pid);

// Hangs up a shell: SIGHUP to it and to its process group, as when a terminal closes.
void hang_up_child(pid_t pid);

// Waits until the child has ended; after `grace_ms` it is killed outright.
void reap_child(pid_t pid, int grace_ms);

}  // namespace vaxel
