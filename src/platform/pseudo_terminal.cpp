#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <chrono>
#include <thread>

#include "platform/spawn_holders.h"
#include "platform/system_error.h"

namespace vaxel {

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

namespace {

winsize window_size(std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows < 1 ? 1 : rows;
  size.ws_col = cols < 1 ? 1 : cols;
  return size;
}

Failure failure_of(const char* what, int error_number) {
  return fail(std::string(what) + ": " + system_reason(error_number));
}

}  // namespace

Result<PseudoTerminal> PseudoTerminal::open(std::uint16_t rows, std::uint16_t cols) {
  // Close-on-exec, so no child of any subsystem inherits another terminal's controlling side.
  UniqueFd master(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master.valid()) return failure_of("pseudo terminal", errno);
  if (grantpt(master.get()) != 0 || unlockpt(master.get()) != 0) return failure_of("pseudo terminal", errno);
  char name[128];
  if (int rc = ptsname_r(master.get(), name, sizeof name); rc != 0) return failure_of("pseudo terminal", rc);
  int flags = fcntl(master.get(), F_GETFL);
  if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) return failure_of("pseudo terminal", errno);
  winsize size = window_size(rows, cols);
  if (ioctl(master.get(), TIOCSWINSZ, &size) != 0) return failure_of("pseudo terminal", errno);
  PseudoTerminal pty;
  pty.master_ = std::move(master);
  pty.shell_side_ = name;
  return pty;
}

Result<UniqueFd> PseudoTerminal::clone() const {
  UniqueFd copy(fcntl(master_.get(), F_DUPFD_CLOEXEC, 3));
  if (!copy.valid()) return failure_of("pseudo terminal", errno);
  return copy;
}

Status PseudoTerminal::resize(std::uint16_t rows, std::uint16_t cols) const {
  winsize size = window_size(rows, cols);
  if (ioctl(master_.get(), TIOCSWINSZ, &size) != 0) return failure_of("resize", errno);
  return ok_status();
}

pid_t PseudoTerminal::foreground_group() const {
  return tcgetpgrp(master_.get());
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

Result<pid_t> spawn_on_terminal(const PseudoTerminal& pty, const ShellCommand& command) {
  std::vector<std::string> env_text;
  env_text.reserve(command.env.size());
  for (const auto& [name, value] : command.env) env_text.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_text{command.program};
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  // The child is a session leader by then (setsid comes before the file actions),
  // so opening the shell side without O_NOCTTY makes it the controlling terminal.
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, pty.shell_side_path().c_str(), O_RDWR, 0);
  posix_spawn_file_actions_adddup2(actions.get(), STDIN_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), STDIN_FILENO, STDERR_FILENO);
  // A shell that kept another terminal's descriptor would keep that terminal open
  // after its own shell ended, and its end would never be seen.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  if (command.work_dir) posix_spawn_file_actions_addchdir_np(actions.get(), command.work_dir->c_str());
  SpawnAttributes attr(POSIX_SPAWN_SETSID);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, command.program.c_str(), actions.get(), attr.get(), argv.data(), envp.data());
  if (rc != 0) return fail(command.program + ": " + system_reason(rc));
  return pid;
}

void hang_up_child(pid_t pid) {
  if (pid <= 0) return;
  // The shell leads its own process group; programs it runs in the foreground
  // without job control share it.
  ::kill(-pid, SIGHUP);
  ::kill(pid, SIGHUP);
  ::kill(pid, SIGCONT);
}

void reap_child(pid_t pid, int grace_ms) {
  if (pid <= 0) return;
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(grace_ms);
  int status = 0;
  while (Clock::now() < deadline) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A shell that ignores the hang-up (or traps it and lingers) is not kept alive.
  ::kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace vaxel
