/*
 * Checks saves that send just the changed stretch of a document. HeldFileTexts keeps the last text
 * of a file under a version number, and a change must name that version and the text's length
 * before it is applied. The first test drives next_text, keep and forget directly; the second goes
 * through the write_text_file_changes command, whose answer carries the version the next change
 * builds on. Positions and lengths count UTF-16 units, not bytes.
 */
#include "files/file_changes.h"

#include <gtest/gtest.h>

#include "bridge/command_registry.h"
#include "bridge/command_table.h"
#include "bridge/dispatch.h"
#include "files/file_commands.h"
#include "files_test_support.h"
#include "inline_task_runner.h"

namespace vaxel {
namespace {

using testing_files::read_all;
using testing_commands::InlineRunner;
using testing_files::TempDir;

// Arguments in field order: the version changed, its length in units, where the change starts and
// how many units it removes.
FileTextChange splice(std::uint64_t base, std::size_t length, std::size_t at, std::size_t remove) {
  return {base, length, at, remove};
}

TEST(FileChanges, HeldTextsTakeOnlyChangesMadeAgainstThem) {
  HeldFileTexts held;
  // "é" is one unit in two bytes, "😀" two units in four bytes.
  auto first = held.next_text("/d/a.md", {}, "é😀\r\nz");
  ASSERT_TRUE(first.ok());
  // é 1, 😀 2, \r 1, \n 1 and z 1 make 6.
  EXPECT_EQ(first->units, 6u);
  std::uint64_t version = held.keep("/d/a.md", std::move(first).value());

  // Removing two units at 1 takes out the whole emoji; with "x" put in, 6 - 2 + 1 leaves 5 units.
  auto next = held.next_text("/d/a.md", splice(version, 6, 1, 2), "x");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ(next->text, "éx\r\nz");
  EXPECT_EQ(next->units, 5u);

  struct Refused {
    const char* what;
    std::string path;
    FileTextChange change;
  };
  // Each row gets one thing wrong. Start 5 plus 2 removed is 7, past the 6 units held; start 2
  // falls between the emoji's halves at 1 and 2.
  const Refused refused[] = {
      {"another version", "/d/a.md", splice(version + 1, 6, 0, 0)},
      {"another length", "/d/a.md", splice(version, 7, 0, 0)},
      {"another file", "/d/b.md", splice(version, 6, 0, 0)},
      {"past the end", "/d/a.md", splice(version, 6, 5, 2)},
      {"inside the emoji's pair", "/d/a.md", splice(version, 6, 2, 1)},
  };
  for (const auto& r : refused) {
    auto answer = held.next_text(r.path, r.change, "");
    ASSERT_FALSE(answer.ok()) << r.what;
    EXPECT_EQ(answer.error(), kFileOutOfStepMessage) << r.what;
  }

  held.forget("/d/a.md");
  EXPECT_FALSE(held.next_text("/d/a.md", splice(version, 6, 0, 0), "").ok());
  // A few files are held; the oldest goes first.
  for (int i = 0; i <= static_cast<int>(HeldFileTexts::kMaxFiles); ++i) held.keep("/d/" + std::to_string(i), {"t", 1});
  // The loop held one file more than kMaxFiles, which pushed out /d/0. Versions rise by one with
  // each keep, so version + 1 is the right base for /d/0 and its refusal comes from the eviction.
  EXPECT_FALSE(held.next_text("/d/0", splice(version + 1, 1, 0, 0), "").ok());
  EXPECT_TRUE(held.next_text("/d/1", splice(version + 2, 1, 0, 0), "").ok());
}

TEST(FileChanges, CommandWritesTheWholeFileFromAChange) {
  TempDir dir;
  CommandTable table;
  register_file_commands(table);
  CommandContext context;
  InlineRunner runner;
  auto call = [&](Json args) {
    Answer out;
    dispatch_command(table, context, runner, CommandCall{"write_text_file_changes", std::move(args), {}, {}},
                     [&](Answer a) { out = std::move(a); });
    return out;
  };
  const std::string path = dir / "a.md";
  Answer first = call(Json{{"path", path}, {"text", "line one\r\nline two\r\n"}});
  ASSERT_TRUE(first.error.empty()) << first.error;
  EXPECT_EQ(read_all(path), "line one\r\nline two\r\n");

  auto typed = [&](const Answer& base) {
    // The first text is 8 + 2 + 8 + 2 = 20 units long. Inserting at 4 with nothing removed turns
    // "line one" into "line,é one".
    return call(Json{{"path", path}, {"base", base.json()["version"]}, {"length", 20}, {"at", 4}, {"remove", 0}, {"text", ",é"}});
  };
  Answer second = typed(first);
  ASSERT_TRUE(second.error.empty()) << second.error;
  EXPECT_EQ(read_all(path), "line,é one\r\nline two\r\n");
  // Each write answers the stamp the file has after it, for the outside-change watch.
  auto stamp = file_stat(path);
  ASSERT_TRUE(stamp.ok() && *stamp);
  EXPECT_EQ(second.json()["stamp"], Json(**stamp));
  EXPECT_NE(first.json()["stamp"], second.json()["stamp"]);
  // Made against the text before: refused, and the file stays.
  EXPECT_EQ(typed(first).error, kFileOutOfStepMessage);
  EXPECT_EQ(read_all(path), "line,é one\r\nline two\r\n");

  // A write that fails leaves nothing held for the file: the next change is refused too.
  const std::string lost = dir / "missing/b.md";
  // The parent folder does not exist, so the write fails.
  Answer whole = call(Json{{"path", lost}, {"text", "b"}});
  ASSERT_FALSE(whole.error.empty());
  Answer into_nothing = call(Json{{"path", lost}, {"base", 1}, {"length", 1}, {"at", 0}, {"remove", 0}, {"text", ""}});
  EXPECT_EQ(into_nothing.error, kFileOutOfStepMessage);
  // The guard still decides which files may be written.
  EXPECT_NE(call(Json{{"path", dir / "a.sh"}, {"text", "x"}}).error.find("path not allowed"), std::string::npos);
}

}  // namespace
}  // namespace vaxel
