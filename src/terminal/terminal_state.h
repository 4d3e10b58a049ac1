#pragma once
// The native terminal state: a generation counter and the running sessions by id.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

#include "platform/pseudo_terminal.h"
#include "terminal/input_queue.h"

namespace vaxel {

inline constexpr std::uint32_t MAX_TERMINALS = 3;

// One running shell, owned by the sessions map until it is taken out and stopped.
struct TerminalSession {
  std::shared_ptr<InputQueue> input;  // the sending end; the writer thread receives
  PseudoTerminal pty;                 // the controlling side
  UniqueFd hangup;                    // signalled when the session is released: ends reader and writer
  pid_t child = -1;

  TerminalSession() = default;
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;
  ~TerminalSession();
};

// Counts the threads that outlive their session (shell reapers, output readers),
// so the exit can let them finish.
class WaiterCount {
 public:
  void add();
  void done();
  // True when every waiter finished within `ms`.
  bool wait_all(int ms);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

struct Terminal {
  std::mutex sessions_lock;  // taken before generation_lock, never after
  bool sessions_broken = false;  // a holder failed inside; the map may be half changed
  std::map<std::uint32_t, std::unique_ptr<TerminalSession>> sessions;
  std::mutex generation_lock;
  bool generation_broken = false;
  std::uint64_t generation = 0;
  WaiterCount waiters;
};

// Marks a lock broken when the scope holding it is left by an exception.
class BreakOnFailure {
 public:
  explicit BreakOnFailure(bool& broken) : broken_(broken), before_(std::uncaught_exceptions()) {}
  ~BreakOnFailure() {
    if (std::uncaught_exceptions() > before_) broken_ = true;
  }
  BreakOnFailure(const BreakOnFailure&) = delete;
  BreakOnFailure& operator=(const BreakOnFailure&) = delete;

 private:
  bool& broken_;
  int before_;
};

// Takes every session out of the table and stops it with the hang-up sequence,
// without waiting for the shells to end; the table is left empty. False, and
// nothing stopped, when the table's lock is broken.
bool hang_up_all_terminal_sessions(Terminal& terminal);

// The same at exit: shells get a moment to end on their hang-up before the program goes.
void stop_all_terminal_sessions(Terminal& terminal);

}  // namespace vaxel
