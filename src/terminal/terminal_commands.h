#pragma once
// The four terminal commands over the Terminal state.
#include <cstdint>
#include <optional>
#include <string>

#include "bridge/event_sink.h"
#include "bridge/result.h"
#include "terminal/terminal_state.h"

namespace vaxel {

inline constexpr char kPoisonedLockMessage[] = "poisoned lock: another task failed inside";
inline constexpr char kTerminalNotStartedMessage[] = "terminal not started";
inline constexpr char kClosedChannelMessage[] = "sending on a closed channel";

// Starts the user's shell in slot `id` (stopping the one there) and answers the
// run's generation.
Result<std::uint64_t> term_start(Terminal& terminal, EventSink* events, std::uint32_t id,
                                 const std::optional<std::string>& cwd, std::uint16_t rows, std::uint16_t cols);
// Queues `data` for the shell; never waits for it to be written.
Status term_write(Terminal& terminal, std::uint32_t id, std::string data);
Status term_resize(Terminal& terminal, std::uint32_t id, std::uint16_t rows, std::uint16_t cols);
void term_stop(Terminal& terminal, std::uint32_t id);
// What the shell in slot `id` runs in the foreground (a program the user would
// lose by a restart: an editor, a build, a remote session): its name, empty when
// it cannot be read. Nothing while the shell itself waits for input, or without
// a shell.
Result<std::optional<std::string>> term_foreground(Terminal& terminal, std::uint32_t id);

}  // namespace vaxel
