#pragma once
// The threads of one terminal session and its stop.
#include <cstdint>
#include <memory>

#include "bridge/event_sink.h"
#include "terminal/terminal_state.h"

namespace vaxel {

// The most output one "term-data" event carries.
inline constexpr std::size_t kTerminalReadChunk = 8192;
// Deliveries of one terminal's output that may be on their way to the page at once.
// Output read while they are all out waits and leaves with the next one.
inline constexpr int kTerminalDeliveriesInFlight = 4;
// The most output one delivery carries (in events of at most kTerminalReadChunk):
// with the deliveries in flight and the page's own low mark, it bounds how far the
// page can fall behind a flood.
inline constexpr std::size_t kTerminalDeliveryBytes = 512 * 1024;
// How long a hung-up shell may take to end before it is killed.
inline constexpr int kShellHangUpGraceMs = 500;

// Copies the terminal's output to the page as "term-data" until it ends or the
// session is released, then sends one "term-exit" with the run's generation.
void terminal_reader_thread(UniqueFd reader, UniqueFd hangup, EventSink* events, std::uint32_t id,
                            std::uint64_t generation);

// Writes each queued buffer whole to the terminal until the queue closes or a write fails.
void terminal_writer_thread(std::shared_ptr<InputQueue> queue, UniqueFd writer, UniqueFd hangup);

// Hangs up the shell and hands the session to a thread that waits for it and then
// releases it. Returns at once. Nothing for an absent session.
void stop_terminal_session(Terminal& terminal, std::unique_ptr<TerminalSession> session);

// Body of the waiting thread: the shell has ended (or been killed), then the
// session is released.
void wait_terminal_child(std::unique_ptr<TerminalSession> session);

}  // namespace vaxel
