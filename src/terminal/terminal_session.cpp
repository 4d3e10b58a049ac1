#include "terminal/terminal_session.h"

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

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

}  // namespace

void terminal_reader_thread(UniqueFd reader, UniqueFd hangup, EventSink* events, std::uint32_t id,
                            std::uint64_t generation) {
  auto pacer = std::make_shared<OutputPacer>(kTerminalDeliveriesInFlight);
  std::string buffer(kTerminalReadChunk, '\0');
  while (wait_ready(reader.get(), POLLIN, hangup.get()) == Ready::Yes) {
    ssize_t n = ::read(reader.get(), buffer.data(), buffer.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // 0 or an error (EIO once the shell side has no process left) ends the output.
    if (n <= 0) break;
    if (!events) continue;
    Json payload = {{"id", id}, {"data", base64(buffer.data(), static_cast<std::size_t>(n))}};
    pacer->acquire();
    events->emit_paced("term-data", payload, [pacer] { pacer->release(); });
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
