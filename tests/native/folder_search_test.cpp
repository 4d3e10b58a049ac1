/*
 * Builds small folder trees on disk and compares what the folder search returns for them: which
 * lines hit, in what order, with what text and whether the result is marked as truncated. Each
 * test fills its own TempDir, searches it through search_ok or directly, and usually flattens the
 * hits with where. The direct calls are for cases that need custom limits or expect an error.
 */
#include "files/folder_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "files_test_support.h"

namespace vaxel {
namespace {

using testing_files::TempDir;

// "relative/path:line" for each hit, to compare walk order compactly.
std::vector<std::string> where(const SearchResult& r, const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& h : r.hits) {
    // rfind with start position 0 can only match at the beginning, so this is a prefix check. It
    // justifies the substr below, which drops the folder and one slash.
    EXPECT_EQ(h.path.rfind(dir.path() + "/", 0), 0u) << h.path;
    EXPECT_EQ(h.path.substr(h.path.rfind('/') + 1), h.name);
    out.push_back(h.path.substr(dir.path().size() + 1) + ":" + std::to_string(h.line));
  }
  return out;
}

// EXPECT_TRUE records a failure but does not stop the test, so a failed search yields an empty
// result here instead of reading a value that is not there.
SearchResult search_ok(const std::string& root, const std::string& query, bool case_sensitive) {
  auto r = search_folder(root, query, case_sensitive);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? *r : SearchResult{};
}

// A folder's own files come before its subfolders, and each group is sorted without regard to
// case. That is why b.md precedes a/c.md, and a/c.md precedes a/Y.markdown, although plain byte
// order would put Y first. The .png file, the dot names and both symlinks add no hits.
TEST(FolderSearch, DepthFirstPreOrderByLowerCaseName) {
  TempDir dir;
  dir.write("b.md", "x\nfind me\n");
  dir.write("A.md", "find me");
  dir.write("a/c.md", "find me");
  dir.write("a/z/d.txt", "find me");
  dir.write("a/Y.markdown", "find me");
  dir.write("B/e.md", "find me");
  dir.write("a.txt", "find me");
  dir.write("notes.png", "find me");
  dir.write(".hidden.md", "find me");
  dir.write(".git/f.md", "find me");
  dir.symlink(dir / "A.md", "link.md");
  dir.symlink(dir / "a", "linkdir");

  auto r = search_ok(dir.path(), "find me", true);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(where(r, dir), (std::vector<std::string>{"A.md:1", "a.txt:1", "b.md:2", "a/c.md:1",
                                                     "a/Y.markdown:1", "a/z/d.txt:1", "B/e.md:1"}));
}

TEST(FolderSearch, MatchesLinesWithAndWithoutCase) {
  TempDir dir;
  dir.write("de.md", "Kein ärger hier\r\nÄRGER GROSS\r\nnichts\n   Ärger   \t\n");
  dir.write("space.md", "nospace\na b\n");

  auto insensitive = search_ok(dir.path(), "ÄRGER", false);
  ASSERT_EQ(insensitive.hits.size(), 3u);
  EXPECT_EQ(insensitive.hits[0].text, "Kein ärger hier");
  EXPECT_EQ(insensitive.hits[1].text, "ÄRGER GROSS");  // no carriage return left
  EXPECT_EQ(insensitive.hits[2].text, "Ärger");         // trimmed at both ends
  EXPECT_EQ(insensitive.hits[2].line, 4u);

  auto sensitive = search_ok(dir.path(), "ÄRGER", true);
  ASSERT_EQ(sensitive.hits.size(), 1u);
  EXPECT_EQ(sensitive.hits[0].line, 2u);

  // One hit per line however often it matches; a single space is a query too.
  EXPECT_EQ(where(search_ok(dir.path(), "r", false), dir),
            (std::vector<std::string>{"de.md:1", "de.md:2", "de.md:4"}));
  EXPECT_EQ(where(search_ok(dir.path(), " ", true), dir),
            (std::vector<std::string>{"de.md:1", "de.md:2", "de.md:4", "space.md:2"}));
  // A line never holds its line end.
  EXPECT_TRUE(search_ok(dir.path(), "GROSS\r", true).hits.empty());
  EXPECT_TRUE(search_ok(dir.path(), "hier\nÄRGER", false).hits.empty());
}

TEST(FolderSearch, HitTextIsCutToTwoHundredCharacters) {
  TempDir dir;
  std::string line;
  for (int i = 0; i < 300; ++i) line += "é";
  dir.write("long.md", "  " + line + "  ");
  auto r = search_ok(dir.path(), "é", true);
  ASSERT_EQ(r.hits.size(), 1u);
  // The two leading spaces do not use up any of the 200 characters, so trimming comes before
  // cutting; the other order would leave only 198.
  EXPECT_EQ(r.hits[0].text, line.substr(0, 400));  // 200 two-byte characters
}

TEST(FolderSearch, SkipsLargeUnreadableAndForeignFiles) {
  TempDir dir;
  dir.write("big.md", std::string(3u << 20, 'x') + "\nneedle\n");
  // The padding plus the six bytes of "needle" is one byte under the default size limit, so this
  // file must still be searched.
  dir.write("edge.md", std::string(SearchLimits{}.max_file_bytes - 7, 'x') + "needle");
  // The byte FF can't occur in UTF-8, so the whole file is passed over even though the word before
  // it is plain ASCII.
  dir.write("bad.md", "needle \xFF\n");
  dir.write("ok.txt", "needle");
  std::string fifo = dir / "pipe.md";
  // Opening a pipe for reading normally blocks until a writer appears, so a walk that opened this
  // one could hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string locked = dir.write("locked/secret.md", "needle");
  // Without permissions the folder can't be listed by an ordinary user. TempDir's destructor gives
  // the owner's rights back before removing the tree.
  chmod((dir / "locked").c_str(), 0);
  auto r = search_ok(dir.path(), "needle", true);
  std::vector<std::string> got = where(r, dir);
  std::vector<std::string> want = {"edge.md:1", "ok.txt:1"};
  if (geteuid() == 0) want.push_back("locked/secret.md:1");  // root reads it anyway
  EXPECT_EQ(got, want);
}

TEST(FolderSearch, FiveHundredHitsThenTruncated) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 600; ++i) text += "match " + std::to_string(i) + "\n";
  dir.write("many.md", text);
  dir.write("z.md", "match\n");
  auto r = search_ok(dir.path(), "match", true);
  EXPECT_TRUE(r.truncated);
  ASSERT_EQ(r.hits.size(), 500u);
  EXPECT_EQ(r.hits.back().line, 500u);

  // Exactly the limit is not truncated.
  TempDir exact;
  // Cutting just before "match 500" keeps "match 0" to "match 499", exactly 500 matching lines.
  exact.write("a.md", text.substr(0, text.find("match 500")));
  auto full = search_ok(exact.path(), "match", true);
  EXPECT_FALSE(full.truncated);
  EXPECT_EQ(full.hits.size(), 500u);
}

TEST(FolderSearch, FileLimitEndsTheWalkAndCountsSkippedFiles) {
  TempDir dir;
  dir.write("1.md", "hit");
  dir.write("2.md", std::string(64, 'x') + "hit");  // over the small size limit, still counted
  dir.write("3.md", "hit");
  dir.write("sub/4.md", "hit");
  SearchLimits limits;
  // 1.md, 2.md and 3.md use up the limit, with 2.md counting although its 67 bytes exceed the 32
  // allowed. sub/4.md is then left over, which sets truncated.
  limits.max_files = 3;
  limits.max_file_bytes = 32;
  auto r = search_markdown_files(dir.path(), "hit", true, limits);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(where(r, dir), (std::vector<std::string>{"1.md:1", "3.md:1"}));

  // With room for all four files the walk finishes. The oversized file is still skipped, but that
  // alone does not set truncated.
  limits.max_files = 4;
  r = search_markdown_files(dir.path(), "hit", true, limits);
  EXPECT_FALSE(r.truncated);
  EXPECT_EQ(r.hits.size(), 3u);
}

TEST(FolderSearch, FoldersBelowSixteenLevelsAreNotEntered) {
  TempDir dir;
  std::string rel;
  // Puts one file at each depth from 1 to 17 below the root. The sixteenth folder is still
  // searched and the seventeenth is not, and stopping there does not count as truncation.
  for (int depth = 1; depth <= 17; ++depth) {
    rel += "d/";
    dir.write(rel + "f.md", "deep " + std::to_string(depth));
  }
  auto r = search_ok(dir.path(), "deep", true);
  ASSERT_EQ(r.hits.size(), 16u);
  EXPECT_EQ(r.hits.back().text, "deep 16");
  EXPECT_FALSE(r.truncated);
}

TEST(FolderSearch, RefusalsAndJsonShape) {
  TempDir dir;
  std::string file = dir.write("a.md", "hello");
  std::string root = dir.path() + "/";
  // The folder really exists, so its refusal below comes from the dot name and not from a missing
  // folder.
  dir.mkdir(".config");

  EXPECT_EQ(search_folder("notes", "x", true).error(), "notes: path not allowed");
  EXPECT_EQ(search_folder(dir / ".config", "x", true).error(), dir / ".config: path not allowed");
  EXPECT_EQ(search_folder(root, "", true).error(), "Invalid search text");
  EXPECT_EQ(search_folder(root, std::string(201, 'a'), true).error(), "Invalid search text");
  // 200 two-byte characters make 400 bytes and are accepted, while 201 ASCII letters are refused:
  // the limit counts characters, not bytes.
  std::string two_hundred;
  for (int i = 0; i < 200; ++i) two_hundred += "ä";
  EXPECT_TRUE(search_folder(root, two_hundred, true).ok());
  EXPECT_EQ(search_folder(file, "x", true).error(), file + ": not a folder");
  EXPECT_EQ(search_folder(dir / "missing", "x", true).error(), dir / "missing: not a folder");

  auto r = search_ok(root, "hello", true);
  ASSERT_EQ(r.hits.size(), 1u);
  EXPECT_EQ(r.hits[0].path, file);  // the root's trailing slash is not doubled
  // The path is spliced in unescaped, so this comparison needs a temporary path without characters
  // that JSON would escape. It also fixes the order of the keys.
  EXPECT_EQ(Json(r).dump(), R"({"hits":[{"path":")" + file +
                                R"(","name":"a.md","line":1,"text":"hello"}],"truncated":false})");
}

}  // namespace
}  // namespace vaxel
