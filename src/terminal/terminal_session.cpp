#include "terminal/terminal_session.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "terminal/output_pacer.h"

namespace vaxel {
namespace {

std::string base64(const char* bytes, std::size_t size) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes), size);
  std::string out(text);
  g_free(text);
  return out;
}

enum class Ready { Yes, HungUp, Failed };

// Waits until `fd` is ready for `events` or the session is released.
Ready wait_ready(int fd, short events, int hangup) {
  for (;;) {
    pollfd fds[2] = {{fd, events, 0}, {hangup, POLLIN, 0}};
    int r = poll(fds, 2, -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Ready::Failed;
    if (fds[1].revents) return Ready::HungUp;
    return Ready::Yes;
  }
}

bool write_all(int fd, int hangup, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (wait_ready(fd, POLLOUT, hangup) != Ready::Yes) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Waits until the terminal has output (`output`), a delivery is free (`freed`) or
// the session is released; -1 leaves a descriptor out. Without a descriptor for
// free deliveries the wait is a short nap instead.
Ready wait_output_or_delivery(int output, int freed, int hangup) {
  constexpr int kNapMs = 10;
  for (;;) {
    pollfd fds[3] = {{output, POLLIN, 0}, {freed, POLLIN, 0}, {hangup, POLLIN, 0}};
    int r = poll(fds, 3, output < 0 && freed < 0 ? kNapMs : -1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Ready::Failed;
    if (fds[2].revents) return Ready::HungUp;
    return Ready::Yes;
  }
}

// One read, topped up with whatever more the terminal already holds, up to the
// buffer's size: a flood then travels in full chunks instead of the terminal's
// own smaller pieces. Returns the first read's result when it got nothing.
ssize_t read_chunk(int fd, std::string& buffer) {
  ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n <= 0) return n;
  auto got = static_cast<std::size_t>(n);
  while (got < buffer.size()) {
    ssize_t more = ::read(fd, buffer.data() + got, buffer.size() - got);
    if (more <= 0) break;
    got += static_cast<std::size_t>(more);
  }
  return static_cast<ssize_t>(got);
}

}  // namespace

void terminal_reader_thread(UniqueFd reader, UniqueFd hangup, EventSink* events, std::uint32_t id,
                            std::uint64_t generation) {
  auto pacer = std::make_shared<OutputPacer>(kTerminalDeliveriesInFlight);
  std::string buffer(kTerminalReadChunk, '\0');
  // Reads that wait for a free delivery; they leave together, each its own event.
  std::vector<Json> waiting;
  std::size_t waiting_bytes = 0;
  bool output_open = true;
  for (;;) {
    if (!waiting.empty() && pacer->try_acquire()) {
      events->emit_paced("term-data", std::move(waiting), [pacer] { pacer->release(); });
      waiting.clear();
      waiting_bytes = 0;
      continue;
    }
    if (!output_open && waiting.empty()) break;
    bool room = output_open && waiting_bytes < kTerminalDeliveryBytes;
    Ready ready = wait_output_or_delivery(room ? reader.get() : -1, waiting.empty() ? -1 : pacer->freed_fd(),
                                          hangup.get());
    if (ready != Ready::Yes) break;
    pacer->clear_freed();
    if (!room) continue;
    ssize_t n = read_chunk(reader.get(), buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 or an error (EIO once the shell side has no process left) ends the output.
    if (n <= 0) {
      output_open = false;
      continue;
    }
    if (!events) continue;
    waiting.push_back(Json{{"id", id}, {"data", base64(buffer.data(), static_cast<std::size_t>(n))}});
    waiting_bytes += static_cast<std::size_t>(n);
  }
  // The exit follows the last output the page has taken in, never overtakes it.
  pacer->drain();
  if (events) events->emit("term-exit", Json{{"id", id}, {"generation", generation}});
}

void terminal_writer_thread(std::shared_ptr<InputQueue> queue, UniqueFd writer, UniqueFd hangup) {
  while (auto bytes = queue->receive()) {
    if (!write_all(writer.get(), hangup.get(), *bytes)) break;
  }
  queue->close_receiver();
}

void wait_terminal_child(std::unique_ptr<TerminalSession> session) {
  reap_child(session->child, kShellHangUpGraceMs);
  session.reset();
}

void stop_terminal_session(Terminal& terminal, std::unique_ptr<TerminalSession> session) {
  if (!session) return;
  hang_up_child(session->child);
  terminal.waiters.add();
  WaiterCount* waiters = &terminal.waiters;
  auto* owned = session.release();
  try {
    std::thread([owned, waiters] {
      wait_terminal_child(std::unique_ptr<TerminalSession>(owned));
      waiters->done();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to wait on: end the shell outright, which is quick to reap.
    ::kill(owned->child, SIGKILL);
    int status = 0;
    while (waitpid(owned->child, &status, 0) < 0 && errno == EINTR) {
    }
    delete owned;
    waiters->done();
  }
}

}  // namespace vaxel
