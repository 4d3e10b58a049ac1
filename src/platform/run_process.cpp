#include "platform/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/child_environment.h"

namespace vaxel {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
};

bool make_pipe(Pipe& p) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  p.read = Fd(fds[0]);
  p.write = Fd(fds[1]);
  return true;
}

// Writing to a pipe whose reader has gone raises SIGPIPE, which would end the
// whole program. Block it on this thread while we write, and swallow one that
// our own write raised.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~SigpipeBlock() {
    if (raised_ && !was_pending_) {
      const timespec zero{};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  void note_raised() { raised_ = true; }

 private:
  sigset_t set_, old_;
  bool was_pending_ = false;
  bool raised_ = false;
};

// Starts the child with fork rather than posix_spawn, which cannot ask for
// it: the child is killed when this thread ends, so a program killed during
// an export leaves no pandoc behind writing into the user's folder. (The
// thread waits for its child, so it outlives it otherwise.) Between fork and
// exec only async-signal-safe calls; a failure to start comes back as errno
// through a pipe closed by the exec. Answers 0 or that errno.
int start_child(const ProcessSpec& spec, char** argv, char** envp, int in_fd, int out_fd, int err_fd, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  const char* work_dir = spec.work_dir ? spec.work_dir->c_str() : nullptr;
  pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return error;
  }
  if (pid == 0) {
    auto fail = [&](int error) {
      ssize_t ignored = ::write(report[1], &error, sizeof error);
      (void)ignored;
      ::_exit(127);
    };
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // No blocked signals and every handler at its default, whatever this
    // thread had set up.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 onto itself would keep the close-on-exec flag.
    auto place = [](int fd, int target) {
      return fd == target ? ::fcntl(fd, F_SETFD, 0) : ::dup2(fd, target);
    };
    const int null_fd = out_fd >= 0 ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (place(in_fd, STDIN_FILENO) < 0 || place(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO) < 0 ||
        place(err_fd, STDERR_FILENO) < 0)
      fail(errno);
    // Our own descriptors (the web view's sockets, open documents) are no
    // business of the child's; the report pipe goes with the exec.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = STDERR_FILENO + 1; fd < 65536; ++fd)
        if (fd != report[1]) ::close(fd);
    }
    if (work_dir && ::chdir(work_dir) != 0) fail(errno);
    ::execvpe(argv[0], argv, envp);
    fail(errno);
  }
  ::close(report[1]);
  int error = 0;
  ssize_t n;
  while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error;
  }
  return 0;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ProcessRun run_process(const ProcessSpec& spec) {
  ProcessRun run;
  auto fail_at = [&run](ProcessRun::Stage stage, int err) {
    run.failed = stage;
    run.error_number = err;
    return run;
  };
  if (spec.argv.empty()) return fail_at(ProcessRun::Stage::Start, EINVAL);

  Pipe in, out, err;
  if (!make_pipe(in) || !make_pipe(err) || (spec.capture_stdout && !make_pipe(out)))
    return fail_at(ProcessRun::Stage::Start, errno);

  std::vector<char*> args;
  for (const auto& a : spec.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  EnvironBlock env;
  SigpipeBlock sigpipe;
  pid_t pid = 0;
  const int rc = start_child(spec, args.data(), env.get(), in.read.get(), out.write.get(), err.write.get(), pid);
  in.read.reset();
  out.write.reset();
  err.write.reset();
  if (rc != 0) return fail_at(ProcessRun::Stage::Start, rc);

  set_nonblocking(in.write.get());
  if (spec.capture_stdout) set_nonblocking(out.read.get());
  set_nonblocking(err.read.get());

  using Clock = std::chrono::steady_clock;
  const bool limited = spec.deadline.has_value();
  const Clock::time_point give_up = Clock::now() + spec.deadline.value_or(std::chrono::milliseconds(0));
  auto poll_timeout = [&]() -> int {
    if (!limited) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
  };

  std::size_t written = 0;
  if (spec.stdin_bytes.empty()) in.write.reset();
  char buf[65536];
  while (in.write.get() >= 0 || out.read.get() >= 0 || err.read.get() >= 0) {
    pollfd fds[3];
    int count = 0;
    auto add = [&](const Fd& fd, short events) {
      if (fd.get() >= 0) fds[count++] = pollfd{fd.get(), events, 0};
    };
    add(in.write, POLLOUT);
    add(out.read, POLLIN);
    add(err.read, POLLIN);
    const int ready = ::poll(fds, static_cast<nfds_t>(count), poll_timeout());
    if (ready < 0) {
      if (errno == EINTR) continue;
      run.failed = ProcessRun::Stage::Wait;
      run.error_number = errno;
      break;
    }
    if (limited && Clock::now() >= give_up) {
      ::kill(pid, SIGKILL);
      run.failed = ProcessRun::Stage::Deadline;
      run.error_number = ETIMEDOUT;
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in.write.get()) {
        const std::string_view rest = spec.stdin_bytes.substr(written);
        const ssize_t n = ::write(in.write.get(), rest.data(), std::min<std::size_t>(rest.size(), 1 << 16));
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
          if (errno == EPIPE) sigpipe.note_raised();
          if (run.failed == ProcessRun::Stage::Done) {
            run.failed = ProcessRun::Stage::Write;
            run.error_number = errno;
          }
          in.write.reset();
        } else if (written == spec.stdin_bytes.size()) {
          in.write.reset();
        }
        continue;
      }
      Fd& source = fds[i].fd == err.read.get() ? err.read : out.read;
      std::string& sink = fds[i].fd == err.read.get() ? run.err : run.out;
      const ssize_t n = ::read(source.get(), buf, sizeof buf);
      if (n > 0) sink.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EAGAIN && errno != EINTR)) source.reset();
    }
    if (run.failed == ProcessRun::Stage::Wait) break;
  }
  // Output pipes closed but the child still running: its end is bounded too.
  if (limited && run.failed != ProcessRun::Stage::Deadline) {
    while (true) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done != 0) {
        if (done == pid) {
          if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
          if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
          return run;
        }
        break;
      }
      if (Clock::now() >= give_up) {
        ::kill(pid, SIGKILL);
        run.failed = ProcessRun::Stage::Deadline;
        run.error_number = ETIMEDOUT;
        break;
      }
      const timespec pause{0, 10'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
  in.write.reset();
  out.read.reset();
  err.read.reset();

  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited < 0) {
    if (run.failed == ProcessRun::Stage::Done) return fail_at(ProcessRun::Stage::Wait, errno);
    return run;
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace vaxel
