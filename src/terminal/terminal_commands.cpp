/*
 * Runs one shell per slot on a pseudo terminal and lets callers write to it, resize it, stop it or
 * ask what runs in it. A start spawns the shell, starts the writer thread, takes a new generation,
 * starts the reader thread and only then stores the session in the map. Input passes through the
 * session's queue to the writer, while output and the exit event come from the reader. Each
 * command holds sessions_lock while it uses the map.
 */
#include "terminal/terminal_commands.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/child_environment.h"
#include "platform/system_error.h"
#include "terminal/shell_command.h"
#include "terminal/terminal_session.h"

namespace vaxel {
namespace {

std::string too_many_message(std::uint32_t id) {
  return "terminal " + std::to_string(id) + ": at most " + std::to_string(MAX_TERMINALS) + " terminals";
}

// The pty, the shell in it and the hang-up signal, not yet running any thread.
Result<std::unique_ptr<TerminalSession>> open_session(const std::optional<std::string>& cwd, std::uint16_t rows,
                                                      std::uint16_t cols) {
  auto pty = PseudoTerminal::open(rows, cols);
  if (!pty) return pty.failure();
  auto session = std::make_unique<TerminalSession>();
  session->pty = std::move(pty).value();
  // Made before the shell is spawned, so a failure here leaves no child to stop.
  session->hangup = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!session->hangup.valid()) return fail("pseudo terminal: " + system_reason(errno));
  ShellCommand command = build_shell_command(cwd, child_environment());
  // Shells trust PWD when it names the folder they are in, so a path through a link keeps its
  // name; the inherited value would name another folder.
  if (command.work_dir) command.env.insert_or_assign("PWD", *command.work_dir);
  auto child = spawn_on_terminal(session->pty, command);
  if (!child) return child.failure();
  session->child = *child;
  return session;
}

Result<UniqueFd> hangup_copy(const TerminalSession& session) {
  // Each thread owns a duplicate of the same eventfd and can still poll it after the session has
  // closed its own. The 3 keeps the copy clear of the standard streams.
  UniqueFd copy(fcntl(session.hangup.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy.valid()) return fail("pseudo terminal: " + system_reason(errno));
  return copy;
}

// Starts the writer; the session keeps the queue's sending end.
Status start_writer(TerminalSession& session) {
  auto writer = session.pty.clone();
  if (!writer) return writer.failure();
  auto hangup = hangup_copy(session);
  if (!hangup) return hangup.failure();
  session.input = std::make_shared<InputQueue>();
  try {
    // The detached thread shares ownership of the queue, since it may outlive the session.
    std::thread(terminal_writer_thread, session.input, std::move(writer).value(), std::move(hangup).value()).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return ok_status();
}

// The reader is counted among the waiters: it still emits the exit after the
// session is released, so stopping them all must wait for it before the sink goes.
Status start_reader(Terminal& terminal, TerminalSession& session, EventSink* events, std::uint32_t id,
                    std::uint64_t generation) {
  auto reader = session.pty.clone();
  if (!reader) return reader.failure();
  auto hangup = hangup_copy(session);
  if (!hangup) return hangup.failure();
  WaiterCount* waiters = &terminal.waiters;
  // Counted before the thread exists: an add inside it could come after a wait for the waiters had
  // already found none.
  waiters->add();
  try {
    std::thread([reader = std::move(reader).value(), hangup = std::move(hangup).value(), events, id, generation,
                 waiters]() mutable {
      terminal_reader_thread(std::move(reader), std::move(hangup), events, id, generation);
      waiters->done();
    }).detach();
  } catch (const std::system_error& e) {
    // No thread will call done, so the count is taken back here.
    waiters->done();
    return fail(e.what());
  }
  return ok_status();
}

Result<std::uint64_t> next_generation(Terminal& terminal) {
  std::lock_guard lock(terminal.generation_lock);
  if (terminal.generation_broken) return fail(kPoisonedLockMessage);
  // One counter serves all slots: if a slot's run had generation 7, its restart gets 8 or more,
  // and a late term-exit of the old run can be told apart.
  return ++terminal.generation;
}

}  // namespace

Result<std::uint64_t> term_start(Terminal& terminal, EventSink* events, std::uint32_t id,
                                 const std::optional<std::string>& cwd, std::uint16_t rows, std::uint16_t cols) {
  if (id >= MAX_TERMINALS) return fail(too_many_message(id));
  std::lock_guard lock(terminal.sessions_lock);
  if (terminal.sessions_broken) return fail(kPoisonedLockMessage);
  BreakOnFailure guard(terminal.sessions_broken);

  if (auto it = terminal.sessions.find(id); it != terminal.sessions.end()) {
    auto old = std::move(it->second);
    terminal.sessions.erase(it);
    stop_terminal_session(terminal, std::move(old));
  }

  auto opened = open_session(cwd, rows, cols);
  if (!opened) return opened.failure();
  std::unique_ptr<TerminalSession> session = std::move(opened).value();
  // Whatever fails from here on stops the shell just started.
  auto abandon = [&](Failure failure) -> Result<std::uint64_t> {
    // This moves the session away, so a caller must return straight after abandon.
    stop_terminal_session(terminal, std::move(session));
    return failure;
  };
  if (auto started = start_writer(*session); !started) return abandon(started.failure());
  auto generation = next_generation(terminal);
  if (!generation) return abandon(generation.failure());
  if (auto started = start_reader(terminal, *session, events, id, *generation); !started) return abandon(started.failure());
  // Stored only now, so term_write can use input without checking it. The shell may already have
  // ended; its entry stays until a stop or restart.
  terminal.sessions[id] = std::move(session);
  return *generation;
}

Status term_write(Terminal& terminal, std::uint32_t id, std::string data) {
  std::lock_guard lock(terminal.sessions_lock);
  if (terminal.sessions_broken) return fail(kPoisonedLockMessage);
  auto it = terminal.sessions.find(id);
  if (it == terminal.sessions.end()) return fail(kTerminalNotStartedMessage);
  // Fails once the writer thread has ended, for instance after a failed write; the slot stays
  // occupied.
  if (!it->second->input->send(std::move(data))) return fail(kClosedChannelMessage);
  return ok_status();
}

Status term_resize(Terminal& terminal, std::uint32_t id, std::uint16_t rows, std::uint16_t cols) {
  std::lock_guard lock(terminal.sessions_lock);
  if (terminal.sessions_broken) return fail(kPoisonedLockMessage);
  auto it = terminal.sessions.find(id);
  // An empty slot counts as success here, while term_write reports it as a failure.
  if (it == terminal.sessions.end()) return ok_status();
  return it->second->pty.resize(rows, cols);
}

void term_stop(Terminal& terminal, std::uint32_t id) {
  std::lock_guard lock(terminal.sessions_lock);
  if (terminal.sessions_broken) return;
  BreakOnFailure guard(terminal.sessions_broken);
  auto it = terminal.sessions.find(id);
  if (it == terminal.sessions.end()) return;
  auto session = std::move(it->second);
  terminal.sessions.erase(it);
  stop_terminal_session(terminal, std::move(session));
}

Result<std::optional<std::string>> term_foreground(Terminal& terminal, std::uint32_t id) {
  std::lock_guard lock(terminal.sessions_lock);
  if (terminal.sessions_broken) return fail(kPoisonedLockMessage);
  auto it = terminal.sessions.find(id);
  if (it == terminal.sessions.end()) return std::optional<std::string>();
  const TerminalSession& session = *it->second;
  // The shell leads its own session and process group; a job it starts in the
  // foreground gets a group of its own and the terminal's input with it.
  pid_t group = session.pty.foreground_group();
  // With a shell of pid 500, group 500 means the shell itself is in front, while group 612 is a
  // job, looked up by its leader's pid.
  if (group <= 0 || group == session.child) return std::optional<std::string>();
  return std::optional<std::string>(process_name(group));
}

}  // namespace vaxel
