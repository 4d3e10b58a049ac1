/*
 * Covers saving a session as small splices against the texts stored last, instead of sending whole
 * documents. SessionTexts::apply builds new texts from a list of changes and one body string; keep
 * then stores them and returns the version the next splice must name. Positions and lengths count
 * UTF-16 units although the texts are UTF-8. A splice that does not fit is refused and the stored
 * record stays as it was. The last test follows the same path through the commands and compares
 * session.json.
 */
#include "files/session_changes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "bridge/command_registry.h"
#include "bridge/command_table.h"
#include "bridge/dispatch.h"
#include "files/utf8_text.h"
#include "files_test_support.h"
#include "inline_task_runner.h"
#include "platform/app_folders.h"

namespace vaxel {
namespace {

using testing_files::read_all;
using testing_commands::InlineRunner;
using testing_files::TempDir;

// "é" is one unit in two bytes, "😀" two units in four bytes.
const std::string kText = "ab é 😀 cd";

// Leaving out the base length is what marks a change as a whole text, which needs no earlier
// version.
SessionDocumentChange whole(std::optional<std::string> path, std::string_view text) {
  return {std::move(path), std::nullopt, 0, 0, utf16_length(text)};
}

// Replaces `remove` units at `at` in a text that must be `length` units long. Just the size of
// `inserted` is recorded here; its characters travel in the body given to apply.
SessionDocumentChange splice(std::optional<std::string> path, std::size_t length, std::size_t at, std::size_t remove,
                             std::string_view inserted) {
  return {std::move(path), length, at, remove, utf16_length(inserted)};
}

TEST(SessionChanges, RecordJsonIsWhatThePageWouldWrite) {
  // The expected text is JSON.stringify's of the same record.
  std::vector<SessionDocument> record{
      {std::nullopt, "é \"q\"\\ \n\t\b\f\r\x01\x1f\x7f 😀 \u2028</x>", 0},
      {"/d/ü \"x\".md", "", 0},
  };
  EXPECT_EQ(session_record_json(record),
            "{\"tabs\":[{\"path\":null,\"content\":\"é \\\"q\\\"\\\\ \\n\\t\\b\\f\\r\\u0001\\u001f\x7f 😀 \u2028</x>\"},"
            "{\"path\":\"/d/ü \\\"x\\\".md\",\"content\":\"\"}]}");
  EXPECT_EQ(session_record_json({}), R"({"tabs":[]})");
}

TEST(SessionChanges, SplicesCountUtf16UnitsAndRefuseWhatDoesNotFit) {
  SessionTexts texts;
  // The body is the inserted texts joined in the order of the changes: the first 10 units belong
  // to /a.md, the last one to the unnamed document.
  auto first = texts.apply(std::nullopt, {whole("/a.md", kText), whole(std::nullopt, "x")}, kText + "x");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)[0].units, 10u);
  // apply leaves the stored texts alone; they change when its result is handed to keep.
  std::uint64_t version = texts.keep(std::move(*first));

  // The emoji (units 5 and 6) becomes "€"; the second text is kept as it was.
  auto next = texts.apply(version, {splice("/a.md", 10, 5, 2, "€"), splice(std::nullopt, 1, 1, 0, "")}, "€");
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_EQ((*next)[0].content, "ab é € cd");
  // 10 units, less the 2 of the emoji, plus 1 for the euro sign.
  EXPECT_EQ((*next)[0].units, 9u);
  EXPECT_EQ((*next)[1].content, "x");

  struct Refused {
    const char* what;
    std::optional<std::uint64_t> base;
    SessionDocumentChange change;
    std::string body;
  };
  // `next` was not passed to keep, so these rows still meet the 10-unit text under `version`. Past
  // the end means 9 + 2 = 11 units. A cut at unit 6 would split the emoji's surrogate pair, whose
  // halves UTF-8 cannot hold. The body must be exactly as long as the changes say.
  const Refused refused[] = {
      {"an older version", version - 1, splice("/a.md", 10, 0, 0, "z"), "z"},
      {"no version", std::nullopt, splice("/a.md", 10, 0, 0, "z"), "z"},
      {"another path", version, splice("/b.md", 10, 0, 0, "z"), "z"},
      {"another length", version, splice("/a.md", 11, 0, 0, "z"), "z"},
      {"past the end", version, splice("/a.md", 10, 9, 2, ""), ""},
      {"inside the emoji's pair", version, splice("/a.md", 10, 6, 1, "z"), "z"},
      {"a body longer than the inserted text", version, splice("/a.md", 10, 0, 0, "z"), "zz"},
      {"a body shorter than the inserted text", version, splice("/a.md", 10, 0, 0, "zz"), "z"},
  };
  for (const auto& r : refused) {
    auto answer = texts.apply(r.base, {r.change}, r.body);
    ASSERT_FALSE(answer.ok()) << r.what;
    EXPECT_EQ(answer.error(), kSessionOutOfStepMessage) << r.what;
  }
  // A third document has nothing to be spliced into.
  EXPECT_FALSE(texts.apply(version, {whole("/a.md", ""), whole(std::nullopt, ""), splice("/c.md", 0, 0, 0, "")}, "").ok());

  // Once the file holds something else, only whole texts are taken.
  texts.forget();
  // The number after the last version is no valid base either, even for a splice that would change
  // nothing.
  EXPECT_FALSE(texts.apply(version + 1, {splice("/a.md", 10, 0, 0, "")}, "").ok());
  EXPECT_TRUE(texts.apply(std::nullopt, {whole("/a.md", "new")}, "new").ok());
}

TEST(SessionChanges, ReadsChangesAndRefusesMalformedOnes) {
  auto read = read_session_changes(Json::parse(
      R"([{"path":"/a.md","length":10,"at":5,"remove":2,"insert":1},{"path":null,"insert":3}])"));
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)[0].base_units, 10u);
  EXPECT_EQ((*read)[0].at, 5u);
  EXPECT_EQ((*read)[0].remove, 2u);
  EXPECT_FALSE((*read)[1].path);
  EXPECT_FALSE((*read)[1].base_units);
  EXPECT_EQ((*read)[1].insert, 3u);
  // A missing path is refused although null is allowed, and a length without its position and
  // removal count is neither a whole text nor a splice.
  for (const char* bad : {R"({})", R"([1])", R"([{"insert":1}])", R"([{"path":3,"insert":1}])",
                          R"([{"path":null,"insert":-1}])", R"([{"path":null,"insert":1,"length":4}])"}) {
    EXPECT_FALSE(read_session_changes(Json::parse(bad)).ok()) << bad;
  }
}

TEST(SessionChanges, CommandWritesTheRecordAndKeepsTheFileWhenRefused) {
  TempDir data;
  testing_files::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  CommandTable table;
  register_session_commands(table);
  CommandContext context;
  InlineRunner runner;
  auto call = [&](std::string name, Json args) {
    Answer out;
    // The callback writes to a local variable, so this relies on the answer arriving before
    // dispatch_command returns.
    dispatch_command(table, context, runner, CommandCall{std::move(name), std::move(args), {}, {}},
                     [&](Answer a) { out = std::move(a); });
    return out;
  };
  const std::string stored = *data_folder() + "/session.json";

  Answer first = call("save_session_changes",
                      Json{{"tabs", Json::array({{{"path", "/a.md"}, {"insert", 10}}})}, {"text", kText}});
  ASSERT_TRUE(first.error.empty()) << first.error;
  EXPECT_EQ(read_all(stored), R"({"tabs":[{"path":"/a.md","content":"ab é 😀 cd"}]})");

  // Inserts three units after "ab" in a text of 10. The quotes in it have to be escaped in the
  // stored record.
  auto typed = [&](Json base) {
    return call("save_session_changes",
                Json{{"base", base},
                     {"tabs", Json::array({{{"path", "/a.md"}, {"length", 10}, {"at", 2}, {"remove", 0}, {"insert", 3}}})},
                     {"text", "\"!\""}});
  };
  // The answer to a save is the version to send as the base of the next one.
  Answer second = typed(first.json());
  ASSERT_TRUE(second.error.empty()) << second.error;
  const std::string after = R"({"tabs":[{"path":"/a.md","content":"ab\"!\" é 😀 cd"}]})";
  EXPECT_EQ(read_all(stored), after);

  // The same change again no longer fits: refused, the file stays.
  EXPECT_EQ(typed(first.json()).error, kSessionOutOfStepMessage);
  EXPECT_EQ(typed(second.json()).error, kSessionOutOfStepMessage);  // the length is 13 now
  EXPECT_EQ(read_all(stored), after);

  // A record written verbatim, or a cleared session, is not one to splice into.
  ASSERT_TRUE(call("save_session", Json{{"json", R"({"tabs":[]})"}}).error.empty());
  // This splice names the latest version and the right length of 13 and changes nothing, so it is
  // refused purely because save_session has replaced the record.
  EXPECT_EQ(call("save_session_changes",
                 Json{{"base", second.json()},
                      {"tabs", Json::array({{{"path", "/a.md"}, {"length", 13}, {"at", 0}, {"remove", 0}, {"insert", 0}}})},
                      {"text", ""}})
                .error,
            kSessionOutOfStepMessage);
  EXPECT_EQ(read_all(stored), R"({"tabs":[]})");
  ASSERT_TRUE(call("clear_session", Json::object()).error.empty());
  EXPECT_FALSE(std::filesystem::exists(stored));
}

}  // namespace
}  // namespace vaxel
