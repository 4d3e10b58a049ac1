#include "terminal/terminal_state.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>

#include "terminal/terminal_session.h"

namespace vaxel {

TerminalSession::~TerminalSession() {
  // Wakes the reader and the writer, which hold descriptors of their own.
  if (hangup.valid()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(hangup.get(), &one, sizeof one);
  }
  pty = PseudoTerminal();
  if (input) input->close_sender();
}

void WaiterCount::add() {
  std::lock_guard lock(mutex_);
  ++running_;
}

void WaiterCount::done() {
  std::lock_guard lock(mutex_);
  --running_;
  changed_.notify_all();
}

bool WaiterCount::wait_all(int ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return running_ == 0; });
}

bool hang_up_all_terminal_sessions(Terminal& terminal) {
  std::lock_guard lock(terminal.sessions_lock);
  if (terminal.sessions_broken) return false;
  BreakOnFailure guard(terminal.sessions_broken);
  auto sessions = std::move(terminal.sessions);
  terminal.sessions.clear();
  for (auto& [id, session] : sessions) stop_terminal_session(terminal, std::move(session));
  return true;
}

void stop_all_terminal_sessions(Terminal& terminal) {
  if (!hang_up_all_terminal_sessions(terminal)) return;
  // The process ends right after this; give hung-up shells their grace and the
  // stubborn ones their kill, so none outlives us.
  terminal.waiters.wait_all(kShellHangUpGraceMs * 3);
}

}  // namespace vaxel
