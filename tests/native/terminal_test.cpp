#include "terminal/terminal_commands.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "files_test_support.h"
#include "platform/child_environment.h"
#include "terminal/shell_command.h"
#include "terminal/terminal_session.h"

namespace vaxel {
namespace {

using testing_files::TempDir;

// How long a wait for a state may take before it counts as a failure; generous,
// since a loaded two-core machine starts shells slowly and passing tests never wait it out.
constexpr int kPatienceMs = 30000;

// Records the events of the reader threads; the test thread waits on them.
class RecordingSink : public EventSink {
 public:
  void emit(std::string_view name, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), payload});
    changed_.notify_all();
  }

  // Waits until `pred` holds for the events so far.
  bool wait(const std::function<bool(const std::vector<std::pair<std::string, Json>>&)>& pred, int ms = kPatienceMs) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return pred(events_); });
  }

  // The decoded output of terminal `id` so far.
  std::string output(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [name, payload] : events_) {
      if (name != "term-data" || payload["id"] != id) continue;
      gsize size = 0;
      guchar* bytes = g_base64_decode(payload["data"].get<std::string>().c_str(), &size);
      out.append(reinterpret_cast<char*>(bytes), size);
      g_free(bytes);
    }
    return out;
  }

  bool wait_output(std::uint32_t id, const std::string& text, int ms = kPatienceMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      if (output(id).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

// Records like RecordingSink, but holds each delivery's `handled` until the test
// lets it go, as a page that is busy drawing would.
class HeldSink : public RecordingSink {
 public:
  void emit_paced(std::string_view name, std::vector<Json> payloads, std::function<void()> handled) override {
    std::size_t bytes = 0;
    for (const auto& payload : payloads) {
      gsize size = 0;
      g_free(g_base64_decode(payload["data"].get<std::string>().c_str(), &size));
      largest_event = std::max<std::size_t>(largest_event, size);
      bytes += size;
      emit(name, payload);
    }
    std::lock_guard lock(mutex_);
    largest_delivery = std::max(largest_delivery, bytes);
    ++deliveries;
    held_.push_back(std::move(handled));
    most_held = std::max(most_held, held_.size());
  }

  // Lets every held delivery go; false when none was held.
  bool release_all() {
    std::vector<std::function<void()>> held;
    {
      std::lock_guard lock(mutex_);
      held.swap(held_);
    }
    for (auto& handled : held) handled();
    return !held.empty();
  }

  std::size_t largest_event = 0, largest_delivery = 0, deliveries = 0, most_held = 0;

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> held_;
};

// Descriptor number -> what it refers to, for process `pid`.
std::map<int, std::string> descriptor_targets(pid_t pid) {
  std::map<int, std::string> targets;
  auto folder = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) targets[std::stoi(entry.path().filename().string())] = target.string();
  }
  return targets;
}

int exits_of(const std::vector<std::pair<std::string, Json>>& events, std::uint32_t id, std::uint64_t generation) {
  int n = 0;
  for (const auto& [name, payload] : events)
    if (name == "term-exit" && payload["id"] == id && payload["generation"] == generation) ++n;
  return n;
}

class TerminalTest : public ::testing::Test {
 protected:
  void TearDown() override {
    stop_all_terminal_sessions(terminal);
    // The sink and the waiter count die with the fixture: no thread may touch them after.
    EXPECT_TRUE(terminal.waiters.wait_all(30000));
  }

  std::uint64_t start(std::uint32_t id, std::optional<std::string> cwd = std::nullopt, std::uint16_t rows = 24,
                      std::uint16_t cols = 80) {
    auto g = term_start(terminal, &sink, id, cwd, rows, cols);
    EXPECT_TRUE(g.ok()) << g.error();
    return g.ok() ? *g : 0;
  }

  pid_t child_of(std::uint32_t id) {
    std::lock_guard lock(terminal.sessions_lock);
    return terminal.sessions.at(id)->child;
  }

  TempDir home;
  // A plain, predictable shell and a home folder of the test's own.
  testing_files::ScopedEnv shell{"SHELL", "/bin/sh"};
  testing_files::ScopedEnv home_env{"HOME", home.path()};
  Terminal terminal;
  RecordingSink sink;
};

TEST_F(TerminalTest, GenerationsGrowAcrossSlotsAndARestartEndsTheOldRun) {
  EXPECT_EQ(start(0), 1u);
  EXPECT_EQ(start(1), 2u);
  EXPECT_EQ(start(0), 3u);
  // The replaced run ends with its own generation, once.
  ASSERT_TRUE(sink.wait([](auto& e) { return exits_of(e, 0, 1) == 1; }));
  EXPECT_EQ(exits_of(sink.events(), 0, 3), 0);

  auto refused = term_start(terminal, &sink, 3, std::nullopt, 24, 80);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "terminal 3: at most 3 terminals");
  EXPECT_EQ(terminal.generation, 3u);
}

TEST_F(TerminalTest, EchoThenExitSendsOneExitAfterTheLastOutput) {
  auto generation = start(0);
  ASSERT_TRUE(term_write(terminal, 0, "echo h''i; echo $TERM\r").ok());
  ASSERT_TRUE(sink.wait_output(0, "hi\r\nxterm-256color"));
  ASSERT_TRUE(term_write(terminal, 0, "exit\r").ok());
  ASSERT_TRUE(sink.wait([&](auto& e) { return exits_of(e, 0, generation) == 1; }));
  // The ended shell stays in its slot until stopped.
  EXPECT_EQ(terminal.sessions.count(0), 1u);
  // Once every thread of the terminal has ended, no event can follow: the exit was the last, and the only one.
  stop_all_terminal_sessions(terminal);
  ASSERT_TRUE(terminal.waiters.wait_all(kPatienceMs));
  auto events = sink.events();
  EXPECT_EQ(exits_of(events, 0, generation), 1);
  EXPECT_EQ(events.back().first, "term-exit");
}

TEST_F(TerminalTest, InspectorVariablesStayOutOfTheShell) {
  testing_files::ScopedEnv server("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9");
  start(0);
  ASSERT_TRUE(term_write(terminal, 0, "echo \"[${WEBKIT_INSPECTOR_SERVER-none}]\"\r").ok());
  EXPECT_TRUE(sink.wait_output(0, "[none]")) << sink.output(0);
}

TEST_F(TerminalTest, StartFolder) {
  TempDir work;
  std::string file = work.write("file.txt", "x");
  struct Case {
    std::optional<std::string> cwd;
    std::string expected;
  };
  std::vector<Case> cases = {
      {work.path(), work.path()},
      {file, home.path()},
      {work / "missing", home.path()},
      {std::string(), home.path()},
      {std::nullopt, home.path()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_work_dir(c.cwd, child_environment()).value_or(""), c.expected) << c.cwd.value_or("(null)");
  }
  start(0, work.path());
  ASSERT_TRUE(term_write(terminal, 0, "pwd\r").ok());
  EXPECT_TRUE(sink.wait_output(0, work.path() + "\r\n")) << sink.output(0);
}

TEST_F(TerminalTest, ResizeReachesTheShellAndZeroMeansOne) {
  start(0, std::nullopt, 0, 0);
  ASSERT_TRUE(term_write(terminal, 0, "stty size\r").ok());
  ASSERT_TRUE(sink.wait_output(0, "1 1")) << sink.output(0);
  ASSERT_TRUE(term_resize(terminal, 0, 33, 101).ok());
  ASSERT_TRUE(term_write(terminal, 0, "stty size\r").ok());
  EXPECT_TRUE(sink.wait_output(0, "33 101")) << sink.output(0);
}

TEST_F(TerminalTest, EmptySlotsAndEmptyWrites) {
  auto write = term_write(terminal, 1, "x");
  ASSERT_FALSE(write.ok());
  EXPECT_EQ(write.error(), "terminal not started");
  EXPECT_TRUE(term_resize(terminal, 1, 10, 10).ok());
  term_stop(terminal, 1);
  start(1);
  EXPECT_TRUE(term_write(terminal, 1, "").ok());
}

TEST_F(TerminalTest, OneShellsEndIsSeenWhileAnotherRuns) {
  // A shell holding another terminal's pseudo terminal would hide that terminal's end.
  auto first = start(0);
  start(1);
  start(2);
  for (std::uint32_t id : {1u, 2u}) {
    // Once a shell answers, it has closed what it inherited.
    ASSERT_TRUE(term_write(terminal, id, "echo rea''dy\r").ok());
    ASSERT_TRUE(sink.wait_output(id, "ready\r\n")) << sink.output(id);
  }
  ASSERT_TRUE(term_write(terminal, 0, "exit\r").ok());
  EXPECT_TRUE(sink.wait([&](auto& e) { return exits_of(e, 0, first) == 1; }));
  // Every terminal device a shell holds is its own: no master side, no other terminal's pts.
  for (std::uint32_t id : {1u, 2u}) {
    auto targets = descriptor_targets(child_of(id));
    ASSERT_TRUE(targets.count(0)) << "terminal " << id;
    const std::string own = targets.at(0);
    EXPECT_TRUE(own.starts_with("/dev/pts/")) << own;
    for (const auto& [fd, target] : targets) {
      bool terminal_device = target.starts_with("/dev/pts/") || target == "/dev/ptmx";
      EXPECT_FALSE(terminal_device && target != own) << "terminal " << id << " fd " << fd << " -> " << target;
    }
  }
}

TEST_F(TerminalTest, StopAllLeavesNoShell) {
  start(0);
  start(1);
  // A shell that ignores the hang-up is killed all the same.
  ASSERT_TRUE(term_write(terminal, 1, "trap '' HUP; echo ready\r").ok());
  ASSERT_TRUE(sink.wait_output(1, "ready\r\n"));
  pid_t a = child_of(0), b = child_of(1);
  stop_all_terminal_sessions(terminal);
  EXPECT_TRUE(terminal.sessions.empty());
  EXPECT_NE(::kill(a, 0), 0);
  EXPECT_NE(::kill(b, 0), 0);
  EXPECT_TRUE(sink.wait([](auto& e) { return exits_of(e, 0, 1) + exits_of(e, 1, 2) == 2; }));
}

TEST_F(TerminalTest, HangingUpAllEndsEveryShellWithoutWaitingForThem) {
  start(0);
  start(2);
  ASSERT_TRUE(term_write(terminal, 2, "trap '' HUP; echo ready\r").ok());
  ASSERT_TRUE(sink.wait_output(2, "ready\r\n"));
  pid_t a = child_of(0), b = child_of(2);
  EXPECT_TRUE(hang_up_all_terminal_sessions(terminal));
  EXPECT_TRUE(terminal.sessions.empty());
  // The shells end on their own time: the hang-up, then the kill for the one that ignores it.
  EXPECT_TRUE(terminal.waiters.wait_all(30000));
  EXPECT_NE(::kill(a, 0), 0);
  EXPECT_NE(::kill(b, 0), 0);
  // A broken table is left as it is.
  start(1);
  terminal.sessions_broken = true;
  EXPECT_FALSE(hang_up_all_terminal_sessions(terminal));
  EXPECT_EQ(terminal.sessions.size(), 1u);
  terminal.sessions_broken = false;
}

TEST_F(TerminalTest, FloodThenInterruptStaysResponsive) {
  start(0);
  ASSERT_TRUE(term_write(terminal, 0, "yes\r").ok());
  ASSERT_TRUE(sink.wait_output(0, "y\r\ny\r\ny\r\n"));
  ASSERT_TRUE(term_write(terminal, 0, "\x03").ok());
  ASSERT_TRUE(term_write(terminal, 0, "echo do''ne\r").ok());
  EXPECT_TRUE(sink.wait_output(0, "done"));
}

// Polls term_foreground until it answers `want` (nullopt: the shell is idle).
bool foreground_becomes(Terminal& terminal, std::uint32_t id, std::optional<std::string> want) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (std::chrono::steady_clock::now() < deadline) {
    auto running = term_foreground(terminal, id);
    if (running.ok() && *running == want) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(TerminalTest, ForegroundNamesTheRunningJobAndNothingWhileTheShellWaits) {
  start(0);
  ASSERT_TRUE(term_write(terminal, 0, "echo rea''dy\r").ok());
  ASSERT_TRUE(sink.wait_output(0, "ready\r\n"));
  EXPECT_TRUE(foreground_becomes(terminal, 0, std::nullopt));
  ASSERT_TRUE(term_write(terminal, 0, "sleep 60\r").ok());
  EXPECT_TRUE(foreground_becomes(terminal, 0, "sleep"));
  // A job in the background leaves the terminal to the shell.
  ASSERT_TRUE(term_write(terminal, 0, "\x03sleep 60 &\r").ok());
  EXPECT_TRUE(foreground_becomes(terminal, 0, std::nullopt));
  // A slot without a shell runs nothing.
  auto empty = term_foreground(terminal, 2);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->has_value());
}

TEST(TerminalPacingTest, AFloodTravelsInFewBoundedDeliveriesWhileThePageIsBusy) {
  TempDir home;
  testing_files::ScopedEnv shell{"SHELL", "/bin/sh"};
  testing_files::ScopedEnv home_env{"HOME", home.path()};
  Terminal terminal;
  HeldSink sink;
  auto generation = term_start(terminal, &sink, 0, std::nullopt, 24, 80);
  ASSERT_TRUE(generation.ok()) << generation.error();
  constexpr int kFloodBytes = 3'000'000;
  ASSERT_TRUE(term_write(terminal, 0, "head -c " + std::to_string(kFloodBytes) + " /dev/zero | tr '\\0' '\\132'; echo; exit\r").ok());
  // The page takes deliveries in only every 20 ms; the output waits meanwhile.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (exits_of(sink.events(), 0, *generation) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    sink.release_all();
  }
  ASSERT_EQ(exits_of(sink.events(), 0, *generation), 1);
  auto out = sink.output(0);
  EXPECT_EQ(std::count(out.begin(), out.end(), 'Z'), kFloodBytes);
  EXPECT_EQ(sink.events().back().first, "term-exit");
  EXPECT_LE(sink.largest_event, kTerminalReadChunk);
  EXPECT_LE(sink.most_held, static_cast<std::size_t>(kTerminalDeliveriesInFlight));
  EXPECT_LT(sink.largest_delivery, kTerminalDeliveryBytes + kTerminalReadChunk);
  // Reads that waited left together: far fewer deliveries than events.
  EXPECT_LT(sink.deliveries * 2, sink.events().size());
  stop_all_terminal_sessions(terminal);
  EXPECT_TRUE(terminal.waiters.wait_all(30000));
}

TEST(ShellCommandTest, UserShellAndTerminalType) {
  Environment env{{"SHELL", "/bin/sh"}, {"TERM", "dumb"}};
  auto command = build_shell_command(std::nullopt, env);
  EXPECT_EQ(command.program, "/bin/sh");
  EXPECT_EQ(command.env.at("TERM"), "xterm-256color");
  EXPECT_TRUE(command.args.empty());
  // A relative or missing $SHELL falls back to the login shell (or /bin/sh).
  for (const char* bad : {"sh", "/no/such/shell", ""}) {
    auto shell = user_shell({{"SHELL", bad}});
    EXPECT_EQ(shell.front(), '/') << bad;
    EXPECT_NE(shell, bad);
  }
}

}  // namespace
}  // namespace vaxel
