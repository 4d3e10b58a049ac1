#pragma once
// The native terminal state: a generation counter and the running sessions by id.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vaxel {

struct TerminalSession;

struct Terminal {
  std::mutex sessions_lock;  // taken before generation_lock, never after
  std::map<std::uint32_t, std::shared_ptr<TerminalSession>> sessions;
  std::mutex generation_lock;
  std::uint64_t generation = 0;
};

// Takes every session out of the table and stops it; the table is left empty.
void stop_all_terminal_sessions(Terminal& terminal);

}  // namespace vaxel
