/*
 * Checks what dispatch_command answers for a call, and on which thread and in which order the
 * answers come. The first three tests use small tables of lambdas; the last one takes
 * build_command_table and real files. A Runs::Main command has replied by the time
 * dispatch_command returns, while a Runs::TaskPool command replies through the runner's
 * main-thread queue, so its answer is not seen until the test calls drain_until. The reply lambdas
 * write to locals of the test by reference, so each pooled call has to be drained before those
 * locals go out of scope.
 */
#include "bridge/dispatch.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "bridge/command_registry.h"
#include "bridge/thread_pool.h"
#include "files_test_support.h"

namespace vaxel {
namespace {

// Runs tasks on real threads and queues "main thread" work for the test to drain.
class TestRunner : public TaskRunner {
 public:
  // The two kinds of job go to separate pools, so jobs waiting in one do not use up the threads of
  // the other.
  void run_task(std::function<void()> job) override { workers_.submit(std::move(job)); }
  void run_blocking(std::function<void()> job) override { blocking_.submit(std::move(job)); }
  // Worker threads call this while the test thread may be asleep in drain_until, so the queue
  // changes under the mutex and the waiter is then woken. Jobs run in the order they were posted.
  void post_main(std::function<void()> job) override {
    std::lock_guard lock(mutex_);
    main_.push_back(std::move(job));
    cv_.notify_all();
  }
  // Runs main-thread jobs until `count` replies have been seen.
  void drain_until(const std::function<bool()>& done) {
    // The condition is read without the lock because the replies that change it run on this same
    // thread, inside job(). The wait has no timeout, so ask just for replies that are already
    // under way.
    while (!done()) {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return !main_.empty(); });
      auto job = std::move(main_.front());
      main_.pop_front();
      // Unlocked before the job runs: a job may post again, and post_main takes this same
      // non-recursive mutex.
      lock.unlock();
      job();
    }
  }

 private:
  // Two threads are the least the finish-order test can do with: one of its jobs blocks until the
  // other has been answered, and on a single thread that other job would never start.
  ThreadPool workers_{2};
  ThreadPool blocking_{2};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> main_;
};

// Commands that hand back what they parsed, so one answer shows both the conversion and the reply.
// The order of the reads decides which missing key is reported: history_add with no arguments
// names path, not content.
CommandTable sample_table() {
  CommandTable t;
  t.add("echo_path", Runs::Main, [](CommandRequest& r) {
    return Answer::of(r.args.required<std::string>("path"));
  });
  t.add("term_start", Runs::Main, [](CommandRequest& r) {
    auto id = r.args.required<std::uint32_t>("id");
    auto cwd = r.args.optional<std::string>("cwd");
    auto rows = r.args.required<std::uint16_t>("rows");
    return Answer::of(Json{{"id", id}, {"cwd", cwd ? Json(*cwd) : Json(nullptr)}, {"rows", rows}});
  });
  t.add("history_add", Runs::Main, [](CommandRequest& r) {
    // The values are dropped, but the reads still count: a missing key or a wrong type ends the
    // command with an error.
    r.args.required<std::string>("path");
    r.args.required<std::string>("content");
    return Answer::of(r.args.optional<bool>("force").value_or(false));
  });
  return t;
}

// Fit for Runs::Main commands alone, since nothing drains the runner here. A name the table lacks
// makes dispatch_command return false without a reply, and that becomes the not-found message.
Answer call_sync(const CommandTable& t, const std::string& name, Json args) {
  CommandContext ctx;
  TestRunner runner;
  Answer out = Answer::failure("no answer");
  bool handled = dispatch_command(t, ctx, runner, CommandCall{name, std::move(args), {}, {}},
                                  [&](Answer a) { out = std::move(a); });
  if (!handled) return Answer::failure(command_not_found_message(name));
  return out;
}

TEST(Dispatch, ArgumentRulesAndMessages) {
  auto t = sample_table();
  struct Case {
    std::string name;
    Json args;
    std::string expected;  // error message, or the dumped value
  };
  // Covers exact name matching, ignored extra keys, missing keys, wrong types and ranges: -1 is
  // below u32 and 70000 is above the u16 maximum of 65535. An optional argument given as null
  // counts as left out, so cwd answers null and force answers false.
  const Case cases[] = {
      {"Echo_path", Json{{"path", "/a"}}, "Command Echo_path not found"},
      {"echo_path ", Json{{"path", "/a"}}, "Command echo_path  not found"},
      {"echo_path", Json{{"path", "/a"}, {"recursive", true}}, "\"/a\""},
      {"echo_path", Json::object(), "invalid args `path` for command `echo_path`: command echo_path missing required key path"},
      {"echo_path", Json{{"path", 5}}, "invalid args `path` for command `echo_path`: invalid type: integer `5`, expected a string"},
      {"term_start", Json{{"id", -1}, {"rows", 1}}, "invalid args `id` for command `term_start`: invalid value: integer `-1`, expected u32"},
      {"term_start", Json{{"id", 0}, {"rows", 70000}}, "invalid args `rows` for command `term_start`: invalid value: integer `70000`, expected u16"},
      {"term_start", Json{{"id", 1}, {"rows", 24}}, R"({"id":1,"cwd":null,"rows":24})"},
      {"term_start", Json{{"id", 1}, {"cwd", nullptr}, {"rows", 24}}, R"({"id":1,"cwd":null,"rows":24})"},
      {"history_add", Json::object(), "invalid args `path` for command `history_add`: command history_add missing required key path"},
      {"history_add", Json{{"path", "p"}, {"content", "c"}}, "false"},
      {"history_add", Json{{"path", "p"}, {"content", "c"}, {"force", nullptr}}, "false"},
      {"history_add", Json{{"path", "p"}, {"content", "c"}, {"force", true}}, "true"},
  };
  for (const auto& c : cases) {
    Answer a = call_sync(t, c.name, c.args);
    // Values are compared as JSON text, so a string answer keeps its quotes.
    std::string got = a.is_error() ? a.error : a.value.dump();
    EXPECT_EQ(got, c.expected) << c.name << " " << c.args.dump();
  }
}

TEST(Dispatch, BytesPayloadRejectsKeyedArguments) {
  auto t = sample_table();
  CommandContext ctx;
  TestRunner runner;
  Answer out;
  // The call carries two raw bytes and no JSON, so there are no keys to look up. The message says
  // so instead of calling path missing.
  dispatch_command(t, ctx, runner, CommandCall{"echo_path", std::nullopt, "\x01\x02", {}},
                   [&](Answer a) { out = std::move(a); });
  EXPECT_EQ(out.error,
            "invalid args `path` for command `echo_path`: command echo_path expected a value for key path "
            "but the IPC call used a bytes payload");
}

TEST(Dispatch, AsyncCallsAnswerOnMainInFinishOrder) {
  // The first call finishes only once the second has been answered: its answer must come second.
  std::promise<void> second_answered;
  // A shared_future can be copied, so the command's lambda holds its own; a plain future can only
  // be moved.
  std::shared_future<void> gate = second_answered.get_future().share();
  CommandTable t;
  t.add("first", Runs::TaskPool, [gate](CommandRequest&) {
    gate.wait();
    return Answer::of("first");
  });
  t.add("second", Runs::TaskPool, [](CommandRequest&) { return Answer::of("second"); });
  CommandContext ctx;
  TestRunner runner;
  std::vector<std::string> order;
  for (const char* name : {"first", "second"}) {
    ASSERT_TRUE(dispatch_command(t, ctx, runner, CommandCall{name, Json::object(), {}, {}}, [&](Answer a) {
      order.push_back(a.json().get<std::string>());
      // Opens the gate from inside the reply, on the draining thread, so "first" cannot finish
      // before "second" has been answered.
      if (order.back() == "second") second_answered.set_value();
    }));
  }
  EXPECT_TRUE(order.empty());  // nothing answered inside the dispatch
  runner.drain_until([&] { return order.size() == 2; });
  EXPECT_EQ(order, (std::vector<std::string>{"second", "first"}));
}

// Reading a large file and listing a folder run off the main thread: a quick
// command sent after them is answered first, and the slow answers are the same
// as before, already written as JSON text.
TEST(Dispatch, LargeReadsAndListingsLeaveTheMainThreadFree) {
  testing_files::TempDir dir;
  std::string big(50u * 1024 * 1024, 'x');
  // Six bytes replace six (quote, two-byte é, newline, tab, backslash), so the size stays 50 MiB
  // while the JSON text needs escapes.
  big.replace(0, 6, "\"\xC3\xA9\n\t\\");
  std::string doc = dir.write("big.md", big);
  dir.write("b.md", "");
  dir.mkdir("Z");
  const CommandTable table = build_command_table();
  CommandContext ctx;
  TestRunner runner;
  std::vector<std::string> order;
  Answer read, listing;
  auto send = [&](const std::string& name, std::string args_text, Answer* out) {
    CommandCall call{name, std::nullopt, {}, {}};
    call.args_text = ArgsText::of(std::move(args_text));
    // The name and the out pointer are captured by value because the reply runs after send has
    // returned.
    ASSERT_TRUE(dispatch_command(table, ctx, runner, std::move(call), [&, name, out](Answer a) {
      order.push_back(name);
      if (out) *out = std::move(a);
    }));
  };
  send("read_text_file", Json{{"path", doc}}.dump(), &read);
  send("list_dir", Json{{"path", dir.path()}}.dump(), &listing);
  CommandCall quick{"file_stat", Json{{"path", doc}}, {}, {}};
  Answer stat;
  ASSERT_TRUE(dispatch_command(table, ctx, runner, std::move(quick), [&](Answer a) {
    order.push_back("file_stat");
    stat = std::move(a);
  }));
  // The slow replies may already be queued here, but none runs before drain_until.
  ASSERT_EQ(order, std::vector<std::string>{"file_stat"});  // answered inside its dispatch
  EXPECT_EQ(stat.value["size"], big.size());
  runner.drain_until([&] { return order.size() == 3; });
  ASSERT_EQ(read.kind, Answer::Kind::Text);
  EXPECT_EQ(read.json().get<std::string>(), big);
  EXPECT_EQ(listing.json().dump(), R"([{"name":"Z","path":")" + dir / "Z" + R"(","is_dir":true},)" +
                                       R"({"name":"b.md","path":")" + dir / "b.md" + R"(","is_dir":false},)" +
                                       R"({"name":"big.md","path":")" + doc + R"(","is_dir":false}])");

  // Arguments read on the worker keep the messages they had on the main thread.
  Answer refused, malformed;
  // These three may finish in any order, so each answer has its own slot; the last passes null
  // because its arrival is all that is counted.
  send("read_text_file", Json{{"path", "relative.md"}}.dump(), &refused);
  send("list_dir", "{", &malformed);
  send("read_text_file", "{}", nullptr);
  runner.drain_until([&] { return order.size() == 6; });
  EXPECT_EQ(refused.error, "relative.md: path not allowed");
  EXPECT_EQ(malformed.error, "invalid request body");

  // Asked for as text, the same read comes as its bytes; other answers and failures keep their form.
  Answer plain, plain_listing, plain_refused;
  auto send_plain = [&](const std::string& name, Json args, Answer* out) {
    CommandCall call{name, std::move(args), {}, {{"x-vaxel-answer", "text"}}};
    ASSERT_TRUE(dispatch_command(table, ctx, runner, std::move(call), [&, name, out](Answer a) {
      order.push_back(name);
      *out = std::move(a);
    }));
  };
  send_plain("read_text_file", Json{{"path", doc}}, &plain);
  send_plain("list_dir", Json{{"path", dir.path()}}, &plain_listing);
  send_plain("read_text_file", Json{{"path", "relative.md"}}, &plain_refused);
  runner.drain_until([&] { return order.size() == 9; });
  ASSERT_EQ(plain.kind, Answer::Kind::Bytes);
  // Compared inside EXPECT_TRUE so that a mismatch does not print 50 MiB twice.
  EXPECT_TRUE(plain.bytes == big);
  EXPECT_EQ(plain_listing.kind, Answer::Kind::Text);
  EXPECT_EQ(plain_refused.error, "relative.md: path not allowed");
}

}  // namespace
}  // namespace vaxel
