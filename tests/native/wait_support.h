#pragma once
// Waits for a state a test needs, for tests that cannot be told of it: polls a
// condition with a bound that only decides when a wait counts as failed.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace vaxel::testing_waits {

// Generous: a loaded two-core machine starts processes slowly, and a passing
// test never waits it out.
inline constexpr std::chrono::milliseconds kPatience{60000};

// Polls `done` until it holds; false when `patience` ran out first.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds patience = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The processor time process `pid` has used, all its threads together, in
// clock ticks; -1 once it is gone.
inline long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  // The name in parentheses may hold spaces; the fields after it are plain.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long user = 0, system = 0;
  // utime and stime are fields 14 and 15; the state (field 3) comes first here.
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number == 14) user = std::stol(field);
    if (number == 15) system = std::stol(field);
  }
  return user + system;
}

// Waits until process `pid` has used `ticks` more processor time than `since`:
// it is at work on what it was given.
inline bool wait_until_busy(pid_t pid, long since, long ticks) {
  return wait_until([&] { return cpu_ticks(pid) >= since + ticks; });
}

}  // namespace vaxel::testing_waits
