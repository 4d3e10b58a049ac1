#pragma once
// Gives GTK tests a display: the session's own when DISPLAY is set, else a private
// Xvfb server started for this test process (stopped when the process exits).
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vaxel::testing {

namespace detail {
inline pid_t& xvfb_pid() {
  static pid_t pid = 0;
  return pid;
}
inline void stop_xvfb() {
  if (xvfb_pid() > 0) {
    kill(xvfb_pid(), SIGTERM);
    waitpid(xvfb_pid(), nullptr, 0);
  }
}
// Starts Xvfb on a free display number it reports through -displayfd.
inline bool start_xvfb() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    waitpid(pid, nullptr, 0);
    return false;
  }
  xvfb_pid() = pid;
  std::atexit(stop_xvfb);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}
}  // namespace detail

// True when GTK is initialised on a display.
inline bool ensure_gtk_display() {
  static const bool ready = [] {
    const char* display = std::getenv("DISPLAY");
    if ((!display || !*display) && !detail::start_xvfb()) return false;
    unsetenv("WAYLAND_DISPLAY");
    gdk_set_allowed_backends("x11");
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

}  // namespace vaxel::testing
