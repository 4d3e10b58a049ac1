#include "terminal/terminal_state.h"

namespace vaxel {

// Sessions are added by the terminal commands; until a session type exists the
// table can only be empty, so there is nothing to stop beyond clearing it.
struct TerminalSession {};

void stop_all_terminal_sessions(Terminal& terminal) {
  std::lock_guard lock(terminal.sessions_lock);
  terminal.sessions.clear();
}

}  // namespace vaxel
