#include "terminal/clipboard_commands.h"

#include <gtest/gtest.h>

#include <thread>

#include "gtk_display.h"
#include "platform/clipboard.h"

namespace vaxel {
namespace {

// Reads from a worker thread, as the task commands do, while this thread runs
// the main loop that serves the read.
Result<std::string> read_from_worker(Result<std::string> (*read)()) {
  std::optional<Result<std::string>> answer;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread worker([&] {
    auto r = read();
    g_idle_add(
        [](gpointer l) {
          g_main_loop_quit(static_cast<GMainLoop*>(l));
          return G_SOURCE_REMOVE;
        },
        loop);
    answer.emplace(std::move(r));
  });
  g_main_loop_run(loop);
  worker.join();
  g_main_loop_unref(loop);
  return *answer;
}

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::ensure_gtk_display()) GTEST_SKIP() << "no X display and no Xvfb";
  }
};

TEST_F(ClipboardTest, ClipboardAndPrimaryAreSeparateSelections) {
  ASSERT_TRUE(clipboard_set("copied ä 🙂").ok());
  ASSERT_TRUE(primary_set("selected").ok());
  auto clip = read_from_worker(clipboard_get);
  auto prim = read_from_worker(primary_get);
  ASSERT_TRUE(clip.ok()) << clip.error();
  ASSERT_TRUE(prim.ok()) << prim.error();
  EXPECT_EQ(*clip, "copied ä 🙂");
  EXPECT_EQ(*prim, "selected");
}

TEST_F(ClipboardTest, EmptyTextAndTextWithNul) {
  ASSERT_TRUE(clipboard_set("").ok());
  EXPECT_EQ(read_from_worker(clipboard_get).value(), "");
  ASSERT_TRUE(clipboard_set(std::string_view("before\0after", 12)).ok());
  EXPECT_EQ(read_from_worker(clipboard_get).value(), "before");
}

TEST_F(ClipboardTest, NoTextOfferedReadsAsEmpty) {
  gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  auto clip = read_from_worker(clipboard_get);
  ASSERT_TRUE(clip.ok());
  EXPECT_EQ(*clip, "");
}

TEST_F(ClipboardTest, MainThreadReadDoesNotDeadlock) {
  ASSERT_TRUE(primary_set("on main").ok());
  GMainContext* context = g_main_context_default();
  ASSERT_TRUE(g_main_context_acquire(context));
  auto text = primary_get();
  g_main_context_release(context);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, "on main");
}

}  // namespace
}  // namespace vaxel
