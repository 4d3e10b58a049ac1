#include "platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/child_environment.h"
#include "platform/spawn_holders.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

}  // namespace

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail(system_reason(EINVAL));
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Our own descriptors (the web view's sockets, open documents) are not the
  // editor's business and must not live on in it.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);

  // A session of its own: closing the terminal that started us must not take the
  // editor with it.
  SpawnAttributes attr(POSIX_SPAWN_SETSID);

  EnvironBlock env;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), env.get());
  if (rc != 0) return fail(system_reason(rc));
  // Nobody waits for the editor; this thread only keeps it from becoming a zombie.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return ok_status();
}

}  // namespace vaxel
