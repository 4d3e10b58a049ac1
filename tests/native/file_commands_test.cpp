/*
 * Runs the file commands on real files in temporary folders: listing, stamps, reading, saving,
 * trashing, picking the startup document and starting an editor. Most tests call the functions
 * directly and compare the whole error text, a path followed by a reason; the last goes through
 * the command table. A save writes a temporary file beside the target and renames it over the old
 * one, or writes in place where the folder or the file's owner rules that out. Saves, listings and
 * reads also clear away what killed saves left. Tests that need other limits or another user work
 * in a forked child.
 */
#include "files/file_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "bridge/dispatch.h"
#include "files_test_support.h"
#include "platform/save_temp.h"
#include "wait_support.h"

namespace vaxel {
namespace {

using testing_files::read_all;
using testing_files::ScopedEnv;
using testing_files::TempDir;
namespace fs = std::filesystem;

// Follows links, so a link reports the mode of its target. The mask drops the file type and keeps
// the permission, setuid, setgid and sticky bits.
mode_t mode_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Names left in a folder, to catch temporary files a save leaves behind.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  // The iterator includes dot files, which a save's temporary files are, and promises no order.
  // The sort below is by byte, so expected lists put capitals before small letters.
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Runs `body` in a forked child and answers its exit code (for tests that need
// other limits or another user without changing this process).
int in_child(const std::function<int()>& body) {
  // The child is a copy, so a failed EXPECT in it is lost to this process: `body` has to report
  // through its exit code. _exit ends the child without running exit handlers or the destructors
  // of objects copied from the parent, such as a TempDir.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal is told apart from the small codes the bodies return: signal 9, for example,
  // gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---- list_dir ---------------------------------------------------------------

TEST(ListDir, FoldersFirstThenCaseInsensitiveNamesWithoutHiddenOrForeignFiles) {
  TempDir dir;
  // Of these, .hidden.md and img.png must not be listed. A folder is listed whatever its ending,
  // as chapter.md shows, unless it is hidden like .git. The two links count as what they point at:
  // one folder, one document.
  for (const char* f : {"b.md", "A.md", "notes.TXT", ".hidden.md", "img.png", "c.markdown"})
    dir.write(std::string("docs/") + f, "x");
  dir.mkdir("docs/Z");
  dir.mkdir("docs/.git");
  dir.mkdir("docs/chapter.md");
  dir.symlink(dir / "docs/Z", "docs/linked");
  dir.symlink(dir / "docs/b.md", "docs/alias.md");

  auto listed = list_dir(dir / "docs");
  ASSERT_TRUE(listed.ok()) << listed.error();
  std::vector<std::pair<std::string, bool>> got;
  for (const auto& e : *listed) {
    // A link is listed under its own path, not that of its target.
    EXPECT_EQ(e.path, dir / ("docs/" + e.name));
    got.emplace_back(e.name, e.is_dir);
  }
  std::vector<std::pair<std::string, bool>> want = {
      {"chapter.md", true}, {"linked", true},  {"Z", true},          {"A.md", false},
      {"alias.md", false},  {"b.md", false},   {"c.markdown", false}, {"notes.TXT", false},
  };
  EXPECT_EQ(got, want);

  Json j = listed->front();
  EXPECT_EQ(j.dump(), R"({"name":"chapter.md","path":")" + dir / "docs/chapter.md" +
                          R"(","is_dir":true})");
}

TEST(ListDir, SortsByUnicodeLowerCaseAndReportsFailures) {
  TempDir dir;
  for (const char* f : {"Éclair.md", "eclair.md", "ab.md", "a.md", "Zeta.md"}) dir.write(f, "");
  auto listed = list_dir(dir.path());
  ASSERT_TRUE(listed.ok());
  std::vector<std::string> names;
  for (const auto& e : *listed) names.push_back(e.name);
  // "Éclair.md" lowers to é, whose code point lies after z, so it comes last and not beside
  // "eclair.md". "a.md" precedes "ab.md" because the dot sorts before b.
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "ab.md", "eclair.md", "Zeta.md", "Éclair.md"}));

  EXPECT_EQ(list_dir("docs").error(), "docs: path not allowed");
  // The folder is created first, so the refusal comes from the path rules and not from a missing
  // folder.
  dir.mkdir("home/.SSH");
  EXPECT_EQ(list_dir(dir / "home/.SSH").error(), dir / "home/.SSH: path not allowed");
  EXPECT_EQ(list_dir(dir / "missing").error(), dir / "missing: No such file or directory");
  EXPECT_TRUE(list_dir("/").ok());
}

// The listing's JSON is written by hand for speed: it must read back exactly as
// the general serialiser writes the entries, whatever a name holds.
TEST(ListDir, JsonTextMatchesTheSerialiserForAnyName) {
  TempDir dir;
  // The names hold what JSON must escape (quote, backslash, control characters), what it may leave
  // alone (DEL and multi-byte text), and two bytes that are not valid UTF-8. The folder's own name
  // needs escapes too, since it is part of each path.
  for (const char* name : {"plain.md", "quo\"te\\back.md", "ctl\x01\b\f\n\r\t\x1f\x7f.md",
                          "Éclair 日本 \xf0\x9f\x98\x80.md", "bad \xff\xc3.md"})
    dir.write(std::string("d\\\"q/") + name, "");
  dir.mkdir("d\\\"q/folder");
  // With and without a trailing slash, as the hand-written text has to join folder and name the
  // way list_dir does.
  for (const std::string& folder : {dir / "d\\\"q", dir / "d\\\"q/"}) {
    auto text = list_dir_text(folder);
    auto entries = list_dir(folder);
    ASSERT_TRUE(text.ok() && entries.ok());
    EXPECT_EQ(*text, json_text(Json(*entries)));
    EXPECT_EQ(Json::parse(*text).size(), 6u);
  }
  const auto entries = *list_dir(dir / "d\\\"q");
  EXPECT_EQ(entries[0].path, dir / "d\\\"q/folder");
  // Each of the two invalid bytes becomes one replacement character, in the name and in the path
  // alike. Such a path no longer names the file on disk, which is why read_text_file has a message
  // of its own for it.
  EXPECT_EQ(entries[1].name, "bad \xef\xbf\xbd\xef\xbf\xbd.md");
  EXPECT_EQ(entries[1].path, dir / "d\\\"q/bad \xef\xbf\xbd\xef\xbf\xbd.md");
  dir.mkdir("empty");
  EXPECT_EQ(*list_dir_text(dir / "empty"), "[]");
  EXPECT_EQ(list_dir_text(dir / "missing").error(), dir / "missing: No such file or directory");
}

// The sidebar's compact listing: the same entries as list_dir, and a stamp that
// moves with every change a listing shows and with nothing else.
TEST(ListDir, CompactListingMatchesListDirAndItsStampFollowsEveryListedChange) {
  TempDir dir;
  for (const char* f : {"b.md", "A.md", "x.png", "nl\nname.md"}) dir.write(std::string("d/") + f, "x");
  dir.mkdir("d/Sub");
  const std::string folder = dir / "d";
  // Entries as read back from the compact text: (path, is_dir), and the stamp.
  auto read_compact = [&](std::string_view since) {
    // The text is a run of fields parted by NUL: the stamp, the folder with a slash at its end,
    // then one field per entry made of a kind letter and the name. A file name may hold a newline,
    // as one does here, but not a NUL. When the folder still matches `since`, the stamp is the
    // sole field and no entries come out.
    auto text = list_dir_compact(folder, since);
    EXPECT_TRUE(text.ok()) << text.error();
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
      const std::size_t end = text->find('\0', at);
      fields.push_back(text->substr(at, end == std::string::npos ? std::string::npos : end - at));
      if (end == std::string::npos) break;
      at = end + 1;
    }
    std::vector<ListDirEntry> entries;
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string name = fields[i].substr(1);
      // Paths are not sent per entry; they are rebuilt from the folder field and the name. The
      // letter d marks a folder.
      entries.push_back({name, fields[1] + name, fields[i][0] == 'd'});
    }
    return std::pair{fields, entries};
  };
  auto [fields, entries] = read_compact("");
  std::string stamp = fields[0];
  EXPECT_EQ(fields[1], folder + "/");
  EXPECT_EQ(entries, *list_dir(folder));
  // A.md, b.md, the name with a newline, and Sub; x.png is not listed.
  EXPECT_EQ(entries.size(), 4u);
  // Unchanged: the stamp alone. An empty folder still answers its folder text.
  EXPECT_EQ(*list_dir_compact(folder, stamp), stamp);
  // The stamp does not depend on how the folder's path is spelled at its end.
  EXPECT_EQ(*list_dir_compact(folder + "/", stamp), stamp);
  dir.mkdir("empty");
  EXPECT_EQ(list_dir_compact(dir / "empty", "").value().find('\0') != std::string::npos, true);

  // Each step runs within the same second as the last: the stamp must move anyway.
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"file added", [&] { dir.write("d/c.md", ""); }},
      {"file renamed", [&] { fs::rename(folder + "/c.md", folder + "/C2.md"); }},
      {"file removed", [&] { fs::remove(folder + "/b.md"); }},
      {"file turned folder", [&] { fs::remove(folder + "/A.md"); dir.mkdir("d/A.md"); }},
      {"folder renamed", [&] { fs::rename(folder + "/Sub", folder + "/Sub2"); }},
      {"names swapped", [&] {
         // A third name is needed because renaming straight onto the other file would replace it.
         // Afterwards the two names have traded files, which a listing cannot show.
         fs::rename(folder + "/C2.md", folder + "/tmp.md");
         fs::rename(folder + "/nl\nname.md", folder + "/C2.md");
         fs::rename(folder + "/tmp.md", folder + "/nl\nname.md");
       }},
  };
  // Each step asks with the stamp of the step before, so it is measured against the latest state
  // and not the first one.
  for (const auto& [what, change] : changes) {
    change();
    auto [now, listed] = read_compact(stamp);
    if (what != std::string("names swapped")) {
      EXPECT_NE(now[0], stamp) << what;
      // More than one field means the whole listing was sent, not the stamp alone.
      EXPECT_GT(now.size(), 1u) << what;
      EXPECT_EQ(listed, *list_dir(folder)) << what;
    } else {
      // Same names, same kinds: the listing is the same, and so is its stamp.
      EXPECT_EQ(now, std::vector<std::string>{stamp}) << what;
    }
    stamp = now[0];
  }
  // What the tree never shows changes nothing.
  dir.write("d/more.png", "x");
  dir.write("d/.hidden.md", "x");
  EXPECT_EQ(*list_dir_compact(folder, stamp), stamp);
  EXPECT_EQ(list_dir_compact(dir / "missing", "").error(), dir / "missing: No such file or directory");
  EXPECT_EQ(list_dir_compact("rel", "").error(), "rel: path not allowed");
}

// ---- file_mtime -------------------------------------------------------------

TEST(FileMtime, MillisecondsSince1970NullWhenMissingZeroBefore1970) {
  TempDir dir;
  std::string file = dir.write("a.md", "x");
  std::string old = dir.write("old.md", "x");
  // The first entry is the access time, left as it is, and the second the modification time. The
  // nanoseconds are cut to milliseconds: 123456789 becomes 123, giving 1700000000123.
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  timespec before[2] = {{0, UTIME_OMIT}, {-11644473600, 0}};  // 1601-01-01
  ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), before, 0), 0);

  EXPECT_EQ(*file_mtime(file), std::optional<std::int64_t>(1700000000123));
  EXPECT_EQ(*file_mtime(old), std::optional<std::int64_t>(0));
  EXPECT_TRUE(file_mtime(dir.path())->has_value());  // folders too
  fs::remove(file);
  // A missing file is a success without a value. A path that runs through a file, as old.md/x does
  // below, is an error instead.
  auto gone = file_mtime(file);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(gone->has_value());
  EXPECT_EQ(file_mtime(old + "/x").error(), old + "/x: Not a directory");
  EXPECT_EQ(file_mtime("a.md").error(), "a.md: path not allowed");
}

TEST(FileStat, ModificationTimeSizeIdentityAndChangeTime) {
  TempDir dir;
  std::string file = dir.write("a.md", "12345");
  timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  auto first = file_stat(file);
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ((*first)->mtime, 1700000000123);
  EXPECT_EQ((*first)->size, 5u);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ((*first)->inode, std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
  // The nanoseconds are not padded, so 5 of them read ".5". The text is good for telling two
  // stamps apart, not for use as a decimal number.
  EXPECT_EQ((*first)->ctime, std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec));
  // What a sync tool does: other bytes of the same size, renamed over the file, the old time put back.
  std::string copy = dir.write("copy.tmp", "54321");
  ASSERT_EQ(utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
  // Time and size now match the first stamp exactly. What gives the swap away is the inode, which
  // belongs to the other file, and the change time, which utimensat cannot set.
  ASSERT_EQ(rename(copy.c_str(), file.c_str()), 0);
  auto second = file_stat(file);
  EXPECT_EQ((*second)->mtime, (*first)->mtime);
  EXPECT_EQ((*second)->size, (*first)->size);
  EXPECT_NE(**second, **first);
  EXPECT_FALSE(file_stat(dir / "gone.md")->has_value());
  EXPECT_EQ(file_stat("a.md").error(), "a.md: path not allowed");
  Json j = FileStat{7, 9, "1:2", "3.4"};
  EXPECT_EQ(j.dump(), R"({"mtime":7,"size":9,"inode":"1:2","ctime":"3.4"})");
}

// ---- read_text_file ---------------------------------------------------------

TEST(ReadTextFile, AnswersTheBytesUnchanged) {
  TempDir dir;
  // A byte order mark, CRLF line ends and a missing final newline must all come through untouched,
  // or opening and saving a document would alter it.
  std::string text = "\xEF\xBB\xBF# Title\r\nline two\r\n\xC3\xA4";
  EXPECT_EQ(*read_text_file(dir.write("a.markdown", text)), text);
  EXPECT_EQ(*read_text_file(dir.write("empty.md", "")), "");
}

TEST(ReadTextFile, Failures) {
  TempDir dir;
  std::string bad = dir.write("bad.md", "\xFF\xFE");
  std::string html = dir.write("page.html", "<p>");
  std::string docx = dir.write("doc.docx", "PK");
  std::string big = dir / "big.md";
  std::string straddle = dir / "straddle.md";
  {
    // Sparse files: 60 MiB of NUL bytes (valid UTF-8) costs no disk.
    std::ofstream(big).close();
    fs::resize_file(big, 60ull << 20);
    // A two-byte character whose first byte is the last one read.
    std::ofstream(straddle).close();
    // The limit is filled with NUL bytes, so the two-byte character starts just past it. Although
    // the file is too long, the expected message is the UTF-8 one: a character cut by the end of
    // the read is reported before the size.
    fs::resize_file(straddle, kMaxTextFileBytes);
    std::ofstream out(straddle, std::ios::app | std::ios::binary);
    out << "\xC3\xA4 more";
  }
  std::string fifo = dir / "pipe.md";
  // Opening a pipe for reading normally waits for a writer, and none comes here, so a plain open
  // would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = dir.mkdir("folder.md");

  struct Case {
    std::string path;
    std::string message;
  };
  // page.html and doc.docx exist and can be read, so their refusal rests on the file type alone.
  const Case cases[] = {
      {bad, bad + ": stream did not contain valid UTF-8"},
      {big, big + ": file too large"},
      {straddle, straddle + ": stream did not contain valid UTF-8"},
      {dir / "missing.md", dir / "missing.md: No such file or directory"},
      {html, html + ": path not allowed"},
      {docx, docx + ": path not allowed"},
      {fifo, fifo + ": not a regular file"},  // and it does not block
      {folder, folder + ": Is a directory"},
      // How a listing shows a name that is not valid UTF-8.
      {dir / "caf\xEF\xBF\xBD.md", dir / "caf\xEF\xBF\xBD.md: " + std::string(kNameNotUtf8Reason)},
  };
  for (const auto& c : cases) {
    auto r = read_text_file(c.path);
    ASSERT_FALSE(r.ok()) << c.path;
    EXPECT_EQ(r.error(), c.message);
  }
}

// ---- write_text_file --------------------------------------------------------

TEST(WriteTextFile, CreatesAndReplacesKeepingModeAndLinks) {
  TempDir dir;
  std::string fresh = dir / "new.md";
  ASSERT_TRUE(write_text_file(fresh, "first").ok());
  EXPECT_EQ(read_all(fresh), "first");
  // The umask can be read only by setting another, so it is put back at once. With a mask of 022
  // the new file gets 0644.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(mode_of(fresh), 0666 & ~mask);

  std::string private_file = dir.write("private.md", "old old old");
  // 0640 differs from the usual mode of a new file, so it shows that the replacement takes over
  // the old file's mode.
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(write_text_file(private_file, "new").ok());
  EXPECT_EQ(read_all(private_file), "new");
  EXPECT_EQ(mode_of(private_file), 0640u);

  std::string real = dir.write("real/target.md", "before");
  fs::permissions(real, fs::perms(0600));
  std::string link = dir.symlink(real, "links/link.md");
  // The save has to resolve the link and replace its target. Renaming over the link itself would
  // leave a plain file there and the old text in real/target.md.
  ASSERT_TRUE(write_text_file(link, "through the link").ok());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link).string(), real);
  EXPECT_EQ(read_all(real), "through the link");
  EXPECT_EQ(mode_of(real), 0600u);

  // HTML may be written though read_text_file refuses it, since exports go through the same save.
  std::string page = dir / "export.html";
  EXPECT_TRUE(write_text_file(page, "<html>").ok());
  // The full list of names proves that no temporary file stayed behind, here or in the link's
  // target folder.
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"export.html", "links", "new.md", "private.md", "real"}));
  EXPECT_EQ(names_in(dir / "real"), std::vector<std::string>{"target.md"});
}

// The page takes a save's answer as the stamp it knows, with no look-up after the
// write in which another program's change could slip in: it must be the stamp the
// file then has, the change time that the rename moves included.
TEST(WriteTextFile, AnswersTheStampTheWrittenFileHas) {
  TempDir dir;
  std::string real = dir.write("real/target.md", "before");
  // A file that does not exist yet, one that is replaced, and one reached through a link, where
  // the stamp must be the target's.
  const std::string cases[] = {dir / "new.md", dir.write("old.md", "an old text"), dir.symlink(real, "link.md")};
  for (const auto& path : cases) {
    auto before = file_stat(path);
    auto stamp = write_text_file(path, "the new text");
    ASSERT_TRUE(stamp.ok()) << path << ": " << stamp.error();
    auto after = file_stat(path);
    ASSERT_TRUE(after.ok() && *after) << path;
    EXPECT_EQ(Json(*stamp), Json(**after)) << path;
    EXPECT_EQ(stamp->size, 12u) << path;
    // A new file has no earlier stamp to compare with. For the others a different inode shows that
    // a second file took the place of the first.
    if (before.ok() && *before) {
      EXPECT_NE(stamp->inode, (*before)->inode) << path << ": replaced, not rewritten";
    }
  }
}

TEST(WriteTextFile, RefusalsAndFailuresLeaveTheOldFileWhole) {
  TempDir dir;
  std::string folder = dir.mkdir("folder.md");
  EXPECT_EQ(write_text_file(folder, "x").error(), folder + ": Is a directory");
  EXPECT_EQ(write_text_file(dir / "a.docx", "x").error(), dir / "a.docx: path not allowed");
  EXPECT_EQ(write_text_file(dir / "no/such/a.md", "x").error(),
            dir / "no/such/a.md: No such file or directory");

  // A write that fails part-way (the file size limit stands in for a full disk).
  std::string doc = dir.write("doc.md", "the old text that must survive");
  int code = in_child([&] {
    // By default this signal kills a process that writes past its size limit. Ignored, it lets the
    // write fail with "File too large", an error the save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, 8};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto s = write_text_file(doc, std::string(4096, 'n'));
    return !s.ok() && s.error() == doc + ": File too large" ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_all(doc), "the old text that must survive");
  // The half-written temporary file must be gone as well.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"doc.md", "folder.md"}));
}

TEST(WriteTextFile, FolderThatRefusesNewFilesFallsBackToWritingInPlace) {
  TempDir dir;
  std::string locked = dir.mkdir("locked");
  std::string doc = dir.write("locked/doc.md", "a much longer old text than the new one");
  fs::permissions(doc, fs::perms(0666));
  // The folder now refuses new files while the document itself may be written by anyone, so no
  // temporary file can be made but the old file can be opened.
  fs::permissions(locked, fs::perms(0555));
  // The child may run as another user, who must be able to pass through this folder to reach the
  // files.
  fs::permissions(dir.path(), fs::perms(0755));
  std::string readonly = dir.write("open/readonly.md", "protected");
  fs::permissions(readonly, fs::perms(0444));
  fs::permissions(dir / "open", fs::perms(0777));
  // Root may create files anywhere; test as an ordinary user then.
  int code = in_child([&] {
    // The group goes first: once the user is no longer root, changing the group would be refused.
    // Each failure has its own exit code, so the parent's check tells which step went wrong.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 3;
    // Its answer is the stamp of the file written in place, too.
    auto stamp = write_text_file(doc, "short");
    auto after = file_stat(doc);
    if (!stamp.ok() || !after.ok() || !*after || *stamp != **after) return 1;
    // There is no old file to write into here, so the fallback has nothing to use and the save
    // must fail.
    if (write_text_file(dir / "locked/new.md", "x").ok()) return 2;
    // A read-only file stays read-only even where a rename could replace it.
    auto s = write_text_file(readonly, "changed");
    return !s.ok() && s.error() == readonly + ": Permission denied" ? 0 : 4;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_all(readonly), "protected");
  // The new text is shorter than the old, so this also shows that the in-place write cuts off the
  // old tail.
  EXPECT_EQ(read_all(doc), "short");
  EXPECT_EQ(names_in(locked), std::vector<std::string>{"doc.md"});
}

// Runs `body` as the unprivileged user "nobody" (needs root to switch).
int as_nobody(const std::function<int()>& body) {
  return in_child([&] {
    // 99 stands apart from the codes the bodies return, so a failed switch is not taken for a
    // failed save.
    if (setgid(65534) != 0 || setuid(65534) != 0) return 99;
    return body();
  });
}

uid_t owner_of(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_uid;
}

TEST(WriteTextFile, InPlaceFallbackReservesTheSizeFirstSoAFullDiskChangesNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  std::string locked = dir.mkdir("locked");
  std::string old_text(1020, 'o');
  std::string doc = dir.write("locked/doc.md", old_text);
  fs::permissions(doc, fs::perms(0666));
  fs::permissions(locked, fs::perms(0555));
  fs::permissions(dir.path(), fs::perms(0755));
  int code = as_nobody([&] {
    signal(SIGXFSZ, SIG_IGN);
    // The old text is 1020 bytes and the new one 4096. Overwriting straight away would destroy the
    // old text before the write hit the 2048-byte limit, so the save must claim the full length
    // first and give up while the old bytes are still there.
    rlimit limit{2048, 2048};  // stands in for a disk with 1 KiB free
    setrlimit(RLIMIT_FSIZE, &limit);
    auto s = write_text_file(doc, std::string(4096, 'n'));
    return !s.ok() && s.error() == doc + ": File too large" ? 0 : 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read_all(doc), old_text);
}

TEST(WriteTextFile, AFileOfAnotherUserKeepsItsOwnerAlsoInAStickyFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  // In the plain shared folder a rename would work but hand the file to the user who saves. In the
  // sticky one the system refuses to let a user replace a file that belongs to someone else. Both
  // cases must end in an in-place write, which keeps root as the owner.
  for (auto [folder, mode] : {std::pair{"shared", 0777}, std::pair{"sticky", 01777}}) {
    std::string doc = dir.write(std::string(folder) + "/theirs.md", "their old text, longer than the new");
    fs::permissions(doc, fs::perms(0666));
    ASSERT_EQ(chmod((dir / folder).c_str(), static_cast<mode_t>(mode)), 0);
    int code = as_nobody([&] { return write_text_file(doc, "our words").ok() ? 0 : 1; });
    EXPECT_EQ(code, 0) << folder;
    EXPECT_EQ(read_all(doc), "our words") << folder;
    EXPECT_EQ(owner_of(doc), 0u) << folder;
    EXPECT_EQ(names_in(dir / folder), std::vector<std::string>{"theirs.md"}) << folder;
  }
  // Our own file in a shared folder is still replaced whole.
  std::string mine = dir.write("shared/mine.md", "x");
  // Here the saving user owns the file, so a replacement made by that user has the same owner.
  ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
  ASSERT_EQ(as_nobody([&] { return write_text_file(mine, "new").ok() ? 0 : 1; }), 0);
  EXPECT_EQ(owner_of(mine), 65534u);
  EXPECT_EQ(read_all(mine), "new");
}

// A save killed after making its temporary file leaves it behind, unlocked.
std::string leftover_of_killed_save(const std::string& folder, std::string_view target_name) {
  // The pipe carries the temporary file's name back, as memory written by the child is not shared
  // with this process.
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  in_child([&] {
    // The child ends without renaming or removing the file. Its exit closes the descriptor, and
    // the lock goes with it.
    SaveTemp temp = create_save_temp(folder, target_name);
    std::string name = temp.path.substr(temp.path.find_last_of('/') + 1);
    (void)!write(pipe_fds[1], name.data(), name.size());
    return 0;
  });
  // With this end still open, the read below would wait forever if the child had sent nothing. One
  // read is enough: the child has already ended and a file name is far shorter than the buffer.
  close(pipe_fds[1]);
  char buffer[512];
  ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
  close(pipe_fds[0]);
  std::string name(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  // Older than a save that is just being made.
  timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  EXPECT_EQ(utimensat(AT_FDCWD, (folder + "/" + name).c_str(), old_times, AT_SYMLINK_NOFOLLOW), 0);
  return name;
}

TEST(WriteTextFile, RemovesItsOwnLeftoversAndNeverAnyoneElses) {
  TempDir dir;
  dir.write("doc.md", "old");
  // Of the five temporary-looking files set up here, this is the one the save may remove: it
  // belongs to doc.md, is old and is not locked.
  std::string own = leftover_of_killed_save(dir.path(), "doc.md");
  std::string other_document = leftover_of_killed_save(dir.path(), "other.md");
  // A save of the same document running in another process holds its lock.
  SaveTemp running = create_save_temp(dir.path(), "doc.md");
  ASSERT_GE(running.fd, 0);
  timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // Its time is set back too, so the lock is all that protects it. The descriptor must stay open
  // until after the save, because closing it would give up the lock.
  ASSERT_EQ(futimens(running.fd, old_times), 0);
  std::string running_name = running.path.substr(running.path.find_last_of('/') + 1);
  // One that was made a moment ago and may not hold its lock yet.
  std::string fresh_name = save_temp_stem("doc.md") + "abcdefghij";
  dir.write(fresh_name, "");
  // Not ours by name: a user's own file that merely starts alike.
  std::string lookalike = save_temp_stem("doc.md") + "notes.md";
  dir.write(lookalike, "keep me");

  ASSERT_TRUE(write_text_file(dir / "doc.md", "new").ok());
  EXPECT_EQ(read_all(dir / "doc.md"), "new");
  std::vector<std::string> expected{running_name, fresh_name, lookalike, other_document, "doc.md"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir.path()), expected);
  EXPECT_FALSE(fs::exists(dir / own));
  close(running.fd);
}

TEST(FileCommands, OpeningAFolderOrADocumentRemovesLeftoversOfKilledSaves) {
  TempDir dir;
  dir.write("a.md", "a");
  dir.write("sub/b.md", "b");
  // The name has 233 characters. A leading dot, the 12 of ".vaxel-save-" and a tail of 10 would
  // make 256, one over the limit of 255, so the stem has to be shortened and the cleaning must
  // still recognise it.
  std::string long_name = std::string(230, 'n') + ".md";
  dir.write(long_name, "old");
  std::string of_a = leftover_of_killed_save(dir.path(), "a.md");
  // The document itself is not there, so a listing has to know leftovers by the shape of their
  // names rather than by looking up each document.
  std::string of_gone = leftover_of_killed_save(dir.path(), "deleted since.md");
  std::string of_long = leftover_of_killed_save(dir.path(), long_name);
  std::string of_b = leftover_of_killed_save(dir / "sub", "b.md");
  SaveTemp running = create_save_temp(dir.path(), "a.md");
  ASSERT_GE(running.fd, 0);
  timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(futimens(running.fd, old_times), 0);
  std::string running_name = running.path.substr(running.path.find_last_of('/') + 1);
  // Names that only look alike are the user's.
  for (std::string name : {".a.md.vaxel-save-abc", ".a.md.vaxel-save-ABCDEFGHIJ", ".vaxel-save-abcdefghij", ".notes"}) {
    dir.write(name, "keep me");
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    // Set back in time like the real leftovers, so that the names alone decide. They have a tail
    // of three letters, a tail in capitals, no document name, and no marker at all.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  }

  ASSERT_TRUE(list_dir(dir.path()).ok());
  for (const auto& gone : {of_a, of_gone, of_long}) EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  EXPECT_TRUE(fs::exists(dir / running_name));
  for (std::string name : {".a.md.vaxel-save-abc", ".a.md.vaxel-save-ABCDEFGHIJ", ".vaxel-save-abcdefghij", ".notes"})
    EXPECT_TRUE(fs::exists(dir / name)) << name;
  // A subfolder is cleaned when it is listed itself, or when its document is opened.
  EXPECT_TRUE(fs::exists(dir / ("sub/" + of_b)));
  // Opening b.md clears its folder's leftover without any listing of that folder.
  ASSERT_TRUE(read_text_file(dir / "sub/b.md").ok());
  EXPECT_FALSE(fs::exists(dir / ("sub/" + of_b)));
  close(running.fd);
}

TEST(SaveTemp, NamesBelongToOneDocumentAndStayWithinTheNameLimit) {
  // The tail must be exactly ten small letters, so nine, eleven or capitals do not match. The
  // middle must be the whole document name: a file for doc.md belongs neither to c.md nor to
  // x.doc.md.
  struct Case {
    std::string entry;
    std::string target;
    bool match;
  } cases[] = {
      {".doc.md.vaxel-save-abcdefghij", "doc.md", true},
      {".doc.md.vaxel-save-abcdefghi", "doc.md", false},
      {".doc.md.vaxel-save-abcdefghijk", "doc.md", false},
      {".doc.md.vaxel-save-ABCDEFGHIJ", "doc.md", false},
      {".doc.md.vaxel-save-abcdefghij", "c.md", false},
      {".x.doc.md.vaxel-save-abcdefghij", "doc.md", false},
      {"doc.md", "doc.md", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_save_temp_of(c.entry, c.target), c.match) << c.entry;
  std::string long_name = std::string(250, 'n') + ".md";
  std::string stem = save_temp_stem(long_name);
  // The 10 is the length of the tail that create_save_temp puts after the stem.
  EXPECT_LE(stem.size() + 10, 255u);
  // The two names agree in their first 252 characters. A stem that was simply cut short would be
  // the same for both, and a save of one could remove the other's temporary file.
  EXPECT_NE(stem, save_temp_stem(std::string(250, 'n') + ".markdown"));
  TempDir dir;
  dir.write(long_name, "old");
  ASSERT_TRUE(write_text_file(dir / long_name, "new").ok());
  EXPECT_EQ(read_all(dir / long_name), "new");
}

// ---- delete_file ------------------------------------------------------------

TEST(DeleteFileDeathTest, MovesTheFileToTheTrash) {
  // GLib reads the trash location once per process, so the trash runs in a fresh
  // process whose XDG_DATA_HOME points into a test folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto trash_in_fresh_process = [] {
    TempDir dir;
    // Has to be set before the first call into GLib, which keeps the location it reads then.
    ScopedEnv data("XDG_DATA_HOME", dir / "data");
    std::string doc = dir.write("docs/note.md", "keep me");
    Status s = delete_file(doc);
    if (!s.ok()) {
      fprintf(stderr, "%s\n", s.error().c_str());
      return 1;
    }
    // Through a link, the file it names goes to the trash, as the path resolves.
    std::string real = dir.write("elsewhere/real.md", "linked");
    std::string link = dir.symlink(real, "docs/link.md");
    Status via_link = delete_file(link);
    // The link is left pointing at nothing. is_symlink looks at the link itself, so it still
    // answers true, while exists follows links.
    bool gone = !fs::exists(doc) && via_link.ok() && !fs::exists(real) && fs::is_symlink(link);
    // The trash keeps the files themselves in its "files" folder under their own names, so the
    // content can be read back from there.
    bool trashed = read_all(dir / "data/Trash/files/note.md") == "keep me" &&
                   read_all(dir / "data/Trash/files/real.md") == "linked";
    // EXPECT_EXIT matches "trashed" against this output, which "not trashed" contains too, so it
    // is the exit code that tells the two apart.
    fprintf(stderr, gone && trashed ? "trashed\n" : "not trashed\n");
    return gone && trashed ? 0 : 2;
  };
  // The lambda's return runs the destructors that _exit would skip.
  EXPECT_EXIT(_exit(trash_in_fresh_process()), ::testing::ExitedWithCode(0), "trashed");
}

TEST(DeleteFile, RefusesForeignTypesAndReportsMissingFiles) {
  TempDir dir;
  std::string page = dir.write("a.html", "x");
  EXPECT_EQ(delete_file(page).error(), page + ": path not allowed");
  EXPECT_TRUE(fs::exists(page));
  auto missing = delete_file(dir / "missing.md");
  ASSERT_FALSE(missing.ok());
  // Finding the prefix at position 0 means the message starts with the path. The reason after it
  // is left open.
  EXPECT_EQ(missing.error().rfind(dir / "missing.md: ", 0), 0u) << missing.error();
  // Named like a document, yet no file: refused, nothing moved.
  dir.write("notes.md/inside.md", "kept");
  // The names end in .md, so the type rule lets them pass and the refusal has to come from looking
  // at what is really there.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  std::string linked = dir.symlink(dir / "notes.md", "link.md");
  const std::pair<std::string, std::string> refused[] = {
      {dir / "notes.md", dir / "notes.md: is a folder, not a file"},
      {linked, linked + ": is a folder, not a file"},
      {dir / "pipe.md", dir / "pipe.md: not a regular file"},
  };
  for (const auto& [path, message] : refused) EXPECT_EQ(delete_file(path).error(), message);
  EXPECT_EQ(read_all(dir / "notes.md/inside.md"), "kept");
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.md"));
}

// ---- initial_file -----------------------------------------------------------

TEST(InitialFile, FirstExistingMarkdownArgumentMadeAbsolute) {
  TempDir dir;
  dir.write("doc.MD", "x");
  dir.write("notes.txt", "x");
  dir.mkdir("folder.md");
  std::string abs = dir.write("abs.md", "x");
  std::string cwd = dir.path();
  // Relative arguments name files in the process's working folder.
  struct WorkingFolder {
    // Set before the constructor body changes folder, as members are initialised first. The
    // working folder belongs to the whole process, so the destructor puts it back even when an
    // assertion ends the test early, and it does so before `dir` is destroyed.
    fs::path old = fs::current_path();
    explicit WorkingFolder(const std::string& to) { fs::current_path(to); }
    ~WorkingFolder() { fs::current_path(old); }
  } working(cwd);

  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::string> want;
  };
  // In the first row the flag, the missing file and the folder are passed over, and doc.MD is
  // taken: the ending may be in capitals, and the result keeps the spelling. Extra slashes and
  // "./" are removed. A relative argument that comes with no working folder yields nothing, even
  // when a usable absolute path follows.
  const Case cases[] = {
      {{"vaxel", "--flag", "missing.md", "folder.md", "doc.MD", "notes.txt"}, cwd, cwd + "/doc.MD"},
      {{"vaxel", "./doc.MD"}, cwd, cwd + "/doc.MD"},
      {{"vaxel", cwd + "//./doc.MD"}, std::nullopt, cwd + "/doc.MD"},
      {{"vaxel", "image.png", abs}, cwd, abs},
      {{"doc.MD"}, cwd, std::nullopt},  // the program itself is never taken
      {{"vaxel", "doc.MD", abs}, std::nullopt, std::nullopt},  // no later argument is tried
      {{"vaxel"}, cwd, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(initial_file(c.args, c.cwd), c.want) << c.args.back();
}

// ---- code editor ------------------------------------------------------------

std::string make_executable(const std::string& path, const std::string& script, mode_t mode = 0755) {
  fs::create_directories(fs::path(path).parent_path());
  // The stream is a temporary that closes at the end of this statement. A file still open for
  // writing cannot be executed, so the script must be closed before a test starts it.
  std::ofstream(path) << script;
  chmod(path.c_str(), mode);
  return path;
}

TEST(CodeEditor, NameFollowsPathOrderAndPrefersCodiumWithinAFolder) {
  TempDir dir;
  make_executable(dir / "early/code", "#!/bin/sh\n");
  make_executable(dir / "late/codium", "#!/bin/sh\n");
  make_executable(dir / "both/code", "#!/bin/sh\n");
  make_executable(dir / "both/codium", "#!/bin/sh\n");
  make_executable(dir / "plain/codium", "not executable", 0644);
  dir.mkdir("folder/codium");
  make_executable(dir / "cmd/codium.cmd", "#!/bin/sh\n");

  struct Case {
    std::string path;
    std::optional<std::string> name;
  };
  // Folder order decides first: code in an earlier folder beats codium in a later one. Within one
  // folder codium wins. A file without execute permission, a folder called codium and codium.cmd
  // are all passed over, so the fourth row gets as far as early/code.
  const Case cases[] = {
      {dir / "early:" + dir / "late", "code"},
      {dir / "late:" + dir / "early", "codium"},
      {dir / "both", "codium"},
      {dir / "plain:" + dir / "folder:" + dir / "cmd:" + dir / "early", "code"},
      {dir / "plain:" + dir / "cmd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv path("PATH", c.path);
    EXPECT_EQ(code_editor_name(), c.name) << c.path;
  }
}

TEST(CodeEditor, StartsTheEditorDetachedWithTheFolderAndNoInheritedDescriptors) {
  TempDir dir;
  // The script writes under another name and renames at the end, so the record appears whole or
  // not at all. It sets its own PATH because the one it inherits holds just the test's bin folder,
  // where ls and mv are not found.
  std::string record = dir / "record.txt";
  // The fake editor records its arguments and the descriptors it was given.
  make_executable(dir / "bin/codium",
                  "#!/bin/sh\n"
                  "PATH=/usr/bin:/bin\n"
                  "{ echo \"$@\"; ls -l /proc/$$/fd; } > '" + record + ".part'\n"
                  "mv '" + record + ".part' '" + record + "'\n");
  std::string project = dir.mkdir("project");
  std::string file = dir.write("project/a.md", "x");
  int leaked = open(file.c_str(), O_RDONLY);  // no O_CLOEXEC on purpose
  ASSERT_GE(leaked, 0);

  ScopedEnv path("PATH", dir / "bin");
  ASSERT_TRUE(open_in_code_editor(project).ok());
  close(leaked);
  // The editor runs detached, so open_in_code_editor may return before the script has written
  // anything.
  testing_waits::wait_until([&] { return fs::exists(record); });
  std::string got = read_all(record);
  ASSERT_FALSE(got.empty()) << "the editor did not run";
  // The first line holds all the arguments, so equality shows that the folder was the only one.
  EXPECT_EQ(got.substr(0, got.find('\n')), project);
  // The descriptor this process opened without close-on-exec must not reach it.
  EXPECT_EQ(got.find(file), std::string::npos) << got;

  EXPECT_EQ(open_in_code_editor(file).error(), file + ": not an existing absolute folder");
  EXPECT_EQ(open_in_code_editor("project").error(), "project: not an existing absolute folder");
  ScopedEnv none("PATH", dir / "nothing");
  EXPECT_EQ(open_in_code_editor(project).error(), "codium/code not found");
}

TEST(CodeEditor, ReportsAnEditorThatCannotStart) {
  TempDir dir;
  std::string broken = make_executable(dir / "bin/code", "");  // no interpreter line, empty
  fs::permissions(broken, fs::perms(0755));
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x escape. Rewriting keeps the execute bits, so the file is found as an editor and the
  // failure comes when the system tries to run it. That error has to travel back to the caller.
  std::ofstream(broken, std::ios::binary) << "\x7f" "ELF garbage";
  ScopedEnv path("PATH", dir / "bin");
  Status s = open_in_code_editor(dir.path());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), broken + ": Exec format error");
}

TEST(FileManager, RefusesAnythingButAnExistingAbsoluteFolder) {
  TempDir dir;
  std::string file = dir.write("a.md", "x");
  EXPECT_EQ(open_in_file_manager(file).error(), file + ": not an existing absolute folder");
  EXPECT_EQ(open_in_file_manager(dir / "missing").error(),
            dir / "missing: not an existing absolute folder");
  EXPECT_EQ(open_in_file_manager("rel").error(), "rel: not an existing absolute folder");
}

// ---- through the command table ----------------------------------------------

Answer call(const std::string& name, Json args, std::vector<std::string> argv = {}) {
  // Built once and shared by the calls, while each call gets a fresh context. run_command runs the
  // body directly, so no runner or reply callback is involved.
  static const CommandTable table = build_command_table();
  const CommandSpec* spec = table.find(name);
  EXPECT_NE(spec, nullptr) << name;
  CommandContext context;
  context.argv = std::move(argv);
  return run_command(*spec, CommandCall{name, std::move(args), {}, {}}, context);
}

TEST(FileCommandBindings, ReadArgumentsAndAnswerJson) {
  TempDir dir;
  std::string doc = dir.write("a.md", "hello");
  EXPECT_EQ(call("read_text_file", {{"path", doc}}).value, "hello");
  Json written = call("write_text_file", {{"path", doc}, {"content", "bye"}}).json();
  // The answer to a write has the same form as that of file_stat, so the page can compare the two
  // directly.
  EXPECT_EQ(written, call("file_stat", {{"path", doc}}).json());
  EXPECT_EQ(read_all(doc), "bye");
  EXPECT_TRUE(call("file_mtime", {{"path", dir / "gone.md"}}).value.is_null());
  EXPECT_TRUE(call("file_mtime", {{"path", doc}}).value.is_number_integer());
  // The listing arrives as ready JSON text, so it is read through json() and not through value.
  EXPECT_EQ(call("list_dir", {{"path", dir.path()}}).json().dump(),
            R"([{"name":"a.md","path":")" + doc + R"(","is_dir":false}])");
  EXPECT_EQ(call("initial_file", Json::object(), {"vaxel", doc}).value, doc);
  EXPECT_TRUE(call("initial_file", Json::object(), {"vaxel"}).value.is_null());
  // Leaving out content must give an error and not write an empty file.
  Answer missing = call("write_text_file", {{"path", doc}});
  EXPECT_TRUE(missing.is_error());
  EXPECT_EQ(call("open_in_file_manager", {{"path", doc}}).error,
            doc + ": not an existing absolute folder");
  for (const char* name : {"list_dir", "file_mtime", "read_text_file", "write_text_file",
                           "delete_file", "initial_file", "code_editor_name",
                           "open_in_code_editor", "open_in_file_manager", "search_folder"})
    EXPECT_NE(build_command_table().find(name), nullptr) << name;
  // Both walk folders on disk, which can take long, so they must not run on the main thread.
  EXPECT_EQ(build_command_table().find("list_dir")->runs, Runs::TaskPool);
  EXPECT_EQ(build_command_table().find("search_folder")->runs, Runs::TaskPool);
}

}  // namespace
}  // namespace vaxel
