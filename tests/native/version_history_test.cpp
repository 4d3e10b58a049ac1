#include "files/version_history.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/text_call.h"
#include "bridge/command_registry.h"
#include "bridge/command_table.h"
#include "bridge/dispatch.h"
#include "files/session_store.h"
#include "files_test_support.h"
#include "inline_task_runner.h"
#include "platform/app_folders.h"

namespace vaxel {
namespace {

using testing_files::read_all;
using testing_commands::InlineRunner;
using testing_files::TempDir;

constexpr std::uint64_t kMinute = 60'000;

TEST(VersionHistory, FolderNameIsTheFnv1aOfThePathBytes) {
  struct Case {
    std::string_view path;
    std::string_view hex;
  };
  const Case cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a_hex(c.path), c.hex) << c.path;
  // No normalisation: letter case and slashes give separate histories.
  EXPECT_NE(fnv1a_hex("/doc/A.md"), fnv1a_hex("/doc/a.md"));
  EXPECT_EQ(history_dir("/data", ""), "/data/history/cbf29ce484222325");
}

TEST(VersionHistory, SnapshotNames) {
  struct Case {
    std::string_view name;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {
      {"123.md", 123},
      {"0123.md", 123},
      {"+5.md", 5},
      {"18446744073709551615.md", 18446744073709551615ULL},
      {"18446744073709551616.md", std::nullopt},  // past 64 bits
      {"notes.md", std::nullopt},
      {".md", std::nullopt},
      {"+.md", std::nullopt},
      {"-1.md", std::nullopt},
      {"12.MD", std::nullopt},
      {"12.md.bak", std::nullopt},
      {"1 2.md", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(snapshot_id(c.name), c.id) << c.name;
}

class HistoryRules : public ::testing::Test {
 protected:
  TempDir data;
  const std::string doc = "/home/u/notes.md";
  std::string folder() const { return history_dir(data.path(), doc); }
  std::vector<std::uint64_t> ids() const {
    std::vector<std::uint64_t> out;
    for (auto& s : history_list(data.path(), doc)) out.push_back(s.id);
    return out;
  }
  // As the program adds: with what earlier adds learnt of the folder.
  HistoryIndex index;
  void add(std::string_view text, std::uint64_t now, bool force = false) {
    ASSERT_TRUE(history_add(data.path(), doc, text, force, now, index).ok());
  }
  std::string write_version(std::uint64_t id, std::string_view text) const {
    return data.write(folder().substr(data.path().size() + 1) + "/" + std::to_string(id) + ".md", text);
  }
};

// Another window or an earlier run may add or prune versions between two adds,
// even within the same tick of the file system's clock: each add works on the
// folder as it is, not as the previous add left it.
TEST_F(HistoryRules, VersionsAddedOrPrunedElsewhereBetweenAddsAreSeen) {
  const std::uint64_t t0 = 1'700'000'000'000;
  add("mine", t0);
  // A newer version from elsewhere: an unforced add within five minutes of it stores nothing.
  const std::string other = write_version(t0 + 6 * kMinute, "other");
  add("mine again", t0 + 7 * kMinute);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{t0 + 6 * kMinute, t0}));
  // It is compared by its text, not by the digest of the version written here.
  add("other", t0 + 20 * kMinute);
  EXPECT_EQ(ids().size(), 2u);
  // Everything pruned elsewhere: the next add has no newest version to wait for.
  ::unlink(other.c_str());
  ::unlink((folder() + "/" + std::to_string(t0) + ".md").c_str());
  add("mine", t0 + 21 * kMinute);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{t0 + 21 * kMinute}));
  // 29 older versions from elsewhere: with the next add, the oldest goes and 30 stay.
  for (std::uint64_t i = 1; i <= 29; ++i) write_version(t0 - i * kMinute, "old");
  add("newest", t0 + 30 * kMinute);
  auto kept = ids();
  ASSERT_EQ(kept.size(), 30u);
  EXPECT_EQ(kept.front(), t0 + 30 * kMinute);
  EXPECT_EQ(kept.back(), t0 - 28 * kMinute);
}

TEST_F(HistoryRules, FiveMinuteRuleEqualitySkipAndForce) {
  const std::uint64_t t0 = 1'700'000'000'000;
  add("one", t0);
  add("two", t0 + 4 * kMinute);  // within five minutes: nothing
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{t0}));
  add("two", t0 + 4 * kMinute + 1, true);  // forced: stored at once
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{t0 + 4 * kMinute + 1, t0}));
  add("two", t0 + 20 * kMinute);        // same as the newest: nothing
  add("two", t0 + 21 * kMinute, true);  // forced, still the same: nothing
  EXPECT_EQ(ids().size(), 2u);
  add("three", t0 + 9 * kMinute + 1);  // exactly 5 minutes after the newest
  EXPECT_EQ(ids().front(), t0 + 9 * kMinute + 1);
  EXPECT_EQ(read_all(folder() + "/" + std::to_string(t0) + ".md"), "one");
  EXPECT_EQ(*history_read(data.path(), doc, t0), "one");
}

// The equality check trusts the digest kept on the newest version only while
// that file is unchanged; a same-sized edit is always a new version.
TEST_F(HistoryRules, SameSizedTextsAreToldApartAndAChangedNewestIsReadBack) {
  const std::uint64_t t0 = 1'700'000'000'000;
  add("alpha", t0);
  add("alphb", t0 + 5 * kMinute);  // same size, other text: stored
  add("alphb", t0 + 10 * kMinute);  // same text: not stored
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{t0 + 5 * kMinute, t0}));
  // The newest version rewritten behind the program's back (another time on it):
  // its text is read, not its stale digest.
  const std::string newest = folder() + "/" + std::to_string(t0 + 5 * kMinute) + ".md";
  data.write(newest.substr(data.path().size() + 1), "gamma");
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'600'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, newest.c_str(), times, 0), 0);
  add("alphb", t0 + 15 * kMinute);  // differs from "gamma": stored
  EXPECT_EQ(ids().front(), t0 + 15 * kMinute);
  // A version with no digest on it (an older build's) is compared by its text.
  const std::string bare = data.write(folder().substr(data.path().size() + 1) + "/" + std::to_string(t0 + 30 * kMinute) + ".md", "delta");
  add("delta", t0 + 40 * kMinute);
  add("delte", t0 + 45 * kMinute);
  EXPECT_EQ(ids()[0], t0 + 45 * kMinute);
  EXPECT_EQ(ids()[1], t0 + 30 * kMinute);
  EXPECT_EQ(*history_read(data.path(), doc, t0 + 45 * kMinute), "delte");
}

// A digest another build kept on the newest version (another algorithm, on a
// file unchanged since) decides nothing: the version is read back, and once found
// to hold the text it carries our digest, so later calls need not read it again.
TEST_F(HistoryRules, ADigestOfAnotherKindIsReadBackOnce) {
  const std::uint64_t t0 = 1'700'000'000'000;
  add("alpha", t0);
  const std::string newest = folder() + "/" + std::to_string(t0) + ".md";
  struct stat st {};
  ASSERT_EQ(::stat(newest.c_str(), &st), 0);
  char foreign[96];
  std::snprintf(foreign, sizeof foreign, "%lld.%09ld 0123456789abcdef0123456789abcdef",
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  if (::setxattr(newest.c_str(), "user.vaxel.digest", foreign, std::strlen(foreign), 0) != 0)
    GTEST_SKIP() << "no user attributes on this file system";
  add("alphb", t0 + 10 * kMinute);  // same size, other text: stored, whatever the record says
  EXPECT_EQ(ids().size(), 2u);
  const std::string second = folder() + "/" + std::to_string(t0 + 10 * kMinute) + ".md";
  ASSERT_EQ(::stat(second.c_str(), &st), 0);
  std::snprintf(foreign, sizeof foreign, "%lld.%09ld 0123456789abcdef0123456789abcdef",
                static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec);
  ASSERT_EQ(::setxattr(second.c_str(), "user.vaxel.digest", foreign, std::strlen(foreign), 0), 0);
  add("alphb", t0 + 20 * kMinute);  // the same text: read back, not stored
  EXPECT_EQ(ids().size(), 2u);
  // Read back once: with its time kept, the file's bytes are no longer looked at.
  data.write(second.substr(data.path().size() + 1), "alphc");
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, second.c_str(), times, 0), 0);
  add("alphb", t0 + 30 * kMinute);
  EXPECT_EQ(ids().size(), 2u);
}

TEST_F(HistoryRules, NewestInTheFutureBlocksUnforcedAdds) {
  const std::uint64_t now = 1'700'000'000'000;
  data.write(history_dir(data.path(), doc).substr(data.path().size() + 1) + "/" + std::to_string(now + kMinute * 60) + ".md", "later");
  add("text", now);
  EXPECT_EQ(ids().size(), 1u);
  add("text", now, true);
  EXPECT_EQ(ids(), (std::vector<std::uint64_t>{now + kMinute * 60, now}));
}

TEST_F(HistoryRules, KeepsTheThirtyNewest) {
  const std::uint64_t t0 = 1'000'000'000;
  for (int i = 0; i < 31; ++i) add("v" + std::to_string(i), t0 + static_cast<std::uint64_t>(i) * 5 * kMinute);
  auto list = history_list(data.path(), doc);
  ASSERT_EQ(list.size(), 30u);
  EXPECT_EQ(list.front().id, t0 + 30 * 5 * kMinute);
  EXPECT_EQ(list.back().id, t0 + 5 * kMinute);  // the first one went
  EXPECT_EQ(list.front().size, 3u);
}

TEST_F(HistoryRules, OverFiveMebibytesStoresNothingAndFailsNothing) {
  std::string big(kMaxSnapshotBytes + 1, 'x');
  EXPECT_TRUE(history_add(data.path(), doc, big, true, 1).ok());
  EXPECT_FALSE(std::filesystem::exists(folder()));
  std::string limit(kMaxSnapshotBytes, 'x');
  add(limit, 2);
  EXPECT_EQ(ids().size(), 1u);
}

TEST_F(HistoryRules, ListingSkipsOtherFilesAndReadReportsTheSystemText) {
  data.write(folder().substr(data.path().size() + 1) + "/notes.md", "x");
  data.write(folder().substr(data.path().size() + 1) + "/0123.md", "old");
  auto list = history_list(data.path(), doc);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (SnapshotInfo{123, 3}));
  EXPECT_EQ(history_read(data.path(), doc, 999).error(), "No such file or directory");
  data.write(folder().substr(data.path().size() + 1) + "/7.md", "\xff");
  EXPECT_EQ(history_read(data.path(), doc, 7).error(), "stream did not contain valid UTF-8");
  EXPECT_TRUE(history_list(data.path(), "/never/saved.md").empty());
}

TEST_F(HistoryRules, UnwritableDataFolderReportsTheFolder) {
  data.write("history", "a file where a folder should be");
  auto added = history_add(data.path(), doc, "x", false, 1);
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().rfind(folder() + ": ", 0), 0u) << added.error();
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(HistoryRules, OnlyTheUserReadsTheHistoryAndOlderVersionsAreTightened) {
  const std::uint64_t t0 = 1'700'000'000'000;
  // A history written before it was private: open folders, readable versions.
  const std::string old = data.write(folder().substr(data.path().size() + 1) + "/" + std::to_string(t0) + ".md", "old");
  ::chmod(old.c_str(), 0644);
  ::chmod(folder().c_str(), 0755);
  ::chmod((data / "history").c_str(), 0755);
  add("new", t0 + 10 * kMinute);
  EXPECT_EQ(mode_of(data / "history"), 0700u);
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(mode_of(old), 0600u);
  EXPECT_EQ(mode_of(folder() + "/" + std::to_string(t0 + 10 * kMinute) + ".md"), 0600u);
  // A new document's history is private from its first version.
  ASSERT_TRUE(history_add(data.path(), "/other.md", "x", false, t0).ok());
  EXPECT_EQ(mode_of(history_dir(data.path(), "/other.md")), 0700u);
}

TEST_F(HistoryRules, SpecialAndOversizedSnapshotsAreErrorsAtOnce) {
  const std::uint64_t t0 = 1'700'000'000'000;
  add("", t0);
  // A FIFO in place of the newest version, with the size of the text to add.
  const std::string newest = folder() + "/" + std::to_string(t0 + kMinute) + ".md";
  ASSERT_EQ(::mkfifo(newest.c_str(), 0600), 0);
  EXPECT_EQ(history_read(data.path(), doc, t0 + kMinute).error(), "not a regular file");
  add("", t0 + 10 * kMinute);  // the FIFO is not the same text: a new version
  EXPECT_EQ(ids().front(), t0 + 10 * kMinute);
  // A version grown past the limit is not read whole.
  data.write(folder().substr(data.path().size() + 1) + "/" + std::to_string(t0 + 20 * kMinute) + ".md",
             std::string(kMaxSnapshotBytes + 1, 'x'));
  EXPECT_EQ(history_read(data.path(), doc, t0 + 20 * kMinute).error(), "file too large (max 5 MB)");
  add(std::string(kMaxSnapshotBytes, 'x'), t0 + 30 * kMinute);
  EXPECT_EQ(ids().front(), t0 + 30 * kMinute);
  EXPECT_EQ(history_read(data.path(), doc, t0 + 30 * kMinute)->size(), kMaxSnapshotBytes);
}

TEST(SessionStore, SaveLoadClear) {
  TempDir dir;
  const std::string folder = dir / "deep/data";
  EXPECT_FALSE(load_session(folder));
  ASSERT_TRUE(save_session(folder, R"({"tabs":[]})").ok());
  EXPECT_EQ(*load_session(folder), R"({"tabs":[]})");
  EXPECT_FALSE(std::filesystem::exists(folder + "/session.json.tmp"));
  ASSERT_TRUE(save_session(folder, "not json is stored verbatim").ok());
  EXPECT_EQ(*load_session(folder), "not json is stored verbatim");
  ASSERT_TRUE(clear_session(folder).ok());
  EXPECT_FALSE(std::filesystem::exists(folder + "/session.json"));
  EXPECT_TRUE(clear_session(folder).ok());  // already gone
  dir.write("deep/data/session.json", "\xc3");
  EXPECT_FALSE(load_session(folder));  // not UTF-8
}

TEST(SessionCommand, StoresTheRecordOfAnArgumentOrOfATextCallAsItCame) {
  TempDir data;
  testing_files::ScopedEnv xdg{"XDG_DATA_HOME", data.path()};
  CommandTable table;
  register_session_commands(table);
  CommandContext context;
  InlineRunner runner;
  auto call = [&](Json args) {
    Answer out;
    dispatch_command(table, context, runner, CommandCall{"save_session", std::move(args), {}, {}},
                     [&](Answer a) { out = std::move(a); });
    return out;
  };
  const std::map<std::string, std::string> text_call{{"x-vaxel-args", "%7B%7D"}, {"x-vaxel-text-key", "json"}};
  const std::string stored = *data_folder() + "/session.json";
  EXPECT_TRUE(call(Json{{"json", R"({"tabs":[]})"}}).error.empty());
  EXPECT_EQ(read_all(stored), R"({"tabs":[]})");
  const std::string record = R"({"tabs":[{"path":null,"content":"é \"q\"\n"}]})";
  auto args = text_call_args("save_session", text_call, record);
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_TRUE(call(*args).error.empty());
  EXPECT_EQ(read_all(stored), record);
  // Bytes that are not UTF-8 would be dropped at the next start: refused, the old record stays.
  auto broken = text_call_args("save_session", text_call, "{\"tabs\":\"\xc3\"}");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "invalid request body");
  EXPECT_EQ(read_all(stored), record);
}

TEST(SessionStore, FailedRenameKeepsTheOldSession) {
  TempDir dir;
  ASSERT_TRUE(save_session(dir.path(), "old").ok());
  // A folder named session.json.tmp makes the temporary file impossible.
  dir.mkdir("session.json.tmp");
  auto saved = save_session(dir.path(), "new");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().rfind(dir / "session.json.tmp: ", 0), 0u) << saved.error();
  EXPECT_EQ(*load_session(dir.path()), "old");
}

TEST(SessionStore, FifosUnderTheSessionNamesHoldNothing) {
  TempDir dir;
  // Under the temporary name: the save goes on and replaces it.
  ASSERT_EQ(::mkfifo((dir / "session.json.tmp").c_str(), 0600), 0);
  ASSERT_TRUE(save_session(dir.path(), "saved").ok());
  EXPECT_EQ(*load_session(dir.path()), "saved");
  // Under the session's own name: nothing to offer, at once.
  ASSERT_TRUE(clear_session(dir.path()).ok());
  ASSERT_EQ(::mkfifo((dir / "session.json").c_str(), 0600), 0);
  EXPECT_FALSE(load_session(dir.path()));
}

}  // namespace
}  // namespace vaxel
