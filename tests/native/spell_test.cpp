/*
 * Tests spell checking and suggestions on Hunspell dictionaries, each a pair of .aff and .dic
 * files. suggest_words and misspelt_words take words, dictionary codes, a DictionaryCache and a
 * list of folders. The cache looks for a code in the folders in order and hands later callers the
 * dictionary it has already loaded. Input that cannot be used, such as a malformed code or a word
 * that is not UTF-8, leads to an empty answer, not an error. Most behaviour is pinned with tiny
 * dictionaries written to a temporary folder.
 */
#include <gtest/gtest.h>

#include <thread>

#include "files_test_support.h"
#include "spell/dictionary_cache.h"
#include "spell/spell_check.h"
#include "spell/spell_suggest.h"

namespace vaxel {
namespace {

using testing_files::TempDir;
using Lists = std::vector<std::vector<std::string>>;
using Words = std::vector<std::string>;

// The tests that expect suggestions from this folder need the en_US and it_IT dictionaries
// installed; without them the lists come back empty and the tests fail.
const std::string kSystemFolder = "/usr/share/hunspell";

// A small UTF-8 dictionary that suggests by single-letter changes.
void write_dictionary(const TempDir& dir, std::string_view folder, std::string_view code,
                      std::string_view words) {
  // TRY names the letters Hunspell may put in place of another, which is how "cet" can lead to
  // "cit".
  dir.write(std::string(folder) + "/" + std::string(code) + ".aff", "SET UTF-8\nTRY abcdefghijklmnopqrstuvwxyz\n");
  // The caller's text must begin with the word count, as the .dic format asks.
  dir.write(std::string(folder) + "/" + std::string(code) + ".dic", std::string(words));
}

TEST(SpellMerge, RoundRobinWithoutRepeats) {
  struct Case {
    Lists lists;
    Words merged;
  };
  // The first case by rounds: a and b, then b again (dropped) and d, then c, which gives a, b, d,
  // c.
  const Case cases[] = {
      {{{"a", "b", "c"}, {"b", "d"}}, {"a", "b", "d", "c"}},
      {{{}, {"x", "y"}}, {"x", "y"}},
      {{{"same"}, {"same"}}, {"same"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_suggestions(c.lists), c.merged);
}

TEST(SpellCodes, OnlyLettersAndUnderscore) {
  for (const char* code : {"en_US", "it_IT", "de", "x_"}) EXPECT_TRUE(is_dictionary_code(code)) << code;
  // A code becomes part of a file name, so dots, slashes and hyphens are refused. Letters means
  // ASCII letters, hence "é" fails too.
  for (const char* code : {"", "en-US", "../x", "en_US/..", "en_US.dic", "/etc/passwd", "é", "en US"})
    EXPECT_FALSE(is_dictionary_code(code)) << code;
}

TEST(SpellSuggest, InstalledEnglishAndItalian) {
  DictionaryCache cache;
  const Words folders{kSystemFolder};
  Words english = suggest_words("speling", {"en_US"}, cache, folders);
  ASSERT_FALSE(english.empty());
  EXPECT_LE(english.size(), kMaxSuggestions);
  EXPECT_NE(std::find(english.begin(), english.end(), "spelling"), english.end());

  // The two words differ just in the accent: grave in the mistake, acute in the right spelling.
  Words italian = suggest_words("perchè", {"it_IT"}, cache, folders);
  EXPECT_NE(std::find(italian.begin(), italian.end(), "perché"), italian.end());

  // Correct words get nothing; with both languages, one that accepts is enough.
  EXPECT_TRUE(suggest_words("spelling", {"en_US"}, cache, folders).empty());
  EXPECT_FALSE(suggest_words("perché", {"en_US"}, cache, folders).empty());
  EXPECT_TRUE(suggest_words("perché", {"it_IT", "en_US"}, cache, folders).empty());
}

TEST(SpellSuggest, BadInputAnswersNothing) {
  DictionaryCache cache;
  const Words folders{kSystemFolder};
  const std::string huge(400, 'q');
  struct Case {
    std::string word;
    Words codes;
  };
  // "xx_YY" is well formed but has no files. In the last word the literal is split because "\xffe"
  // would be read as one longer hex escape.
  const Case cases[] = {
      {"speling", {}},
      {"speling", {"en-US"}},
      {"speling", {"../hunspell/en_US"}},
      {"speling", {"en_US/.."}},
      {"speling", {"xx_YY"}},
      {huge, {"en_US"}},
      {"", {"en_US"}},
      {std::string("sp\xff" "eling"), {"en_US"}},
  };
  // Shows the size on failure, since the word may be 400 bytes long or not valid UTF-8.
  for (const auto& c : cases) EXPECT_TRUE(suggest_words(c.word, c.codes, cache, folders).empty()) << c.word.size();
  // A 360-byte word is still searched (and comes back empty or not, but without failing).
  (void)suggest_words(std::string(360, 'q'), {"en_US"}, cache, folders);
}

TEST(SpellCache, HostileCodeReadsNothingOutsideTheFolders) {
  TempDir dir;
  // The dictionary really exists one level above the searched folder, so the null for "../outside"
  // comes from the code and not from a missing file.
  write_dictionary(dir, ".", "outside", "1\nsecret\n");
  dir.mkdir("dictionaries");
  DictionaryCache cache;
  const Words folders{dir / "dictionaries"};
  EXPECT_EQ(cache.load("../outside", folders), nullptr);
  EXPECT_EQ(cache.load("dictionaries/../outside", folders), nullptr);
  EXPECT_TRUE(suggest_words("secrett", {"../outside"}, cache, folders).empty());
}

TEST(SpellCache, FirstFolderWinsAndLoadsAreShared) {
  TempDir dir;
  write_dictionary(dir, "first", "xx_XX", "1\nalpha\n");
  write_dictionary(dir, "second", "xx_XX", "1\nbeta\n");
  DictionaryCache cache;
  // The missing folder is passed over. The code exists in the other two, and "beta" being refused
  // shows that their word lists are not merged.
  const Words folders{dir / "missing", dir / "first", dir / "second"};
  auto dictionary = cache.load("xx_XX", folders);
  ASSERT_NE(dictionary, nullptr);
  EXPECT_TRUE(dictionary->accepts("alpha"));
  EXPECT_FALSE(dictionary->accepts("beta"));
  // Compares pointers: the second call must return the same object, not an equal copy.
  EXPECT_EQ(cache.load("xx_XX", folders), dictionary);
  EXPECT_EQ(suggest_words("alphq", {"xx_XX"}, cache, folders), Words{"alpha"});
}

TEST(SpellCache, FailedLoadsAreRetried) {
  TempDir dir;
  DictionaryCache cache;
  const Words folders{dir.path()};
  // This has to run before the files are written: if the cache remembered the failure, the last
  // load would still answer null.
  EXPECT_EQ(cache.load("yy_YY", folders), nullptr);
  EXPECT_TRUE(suggest_words("alphq", {"yy_YY"}, cache, folders).empty());
  write_dictionary(dir, ".", "yy_YY", "1\nalpha\n");
  EXPECT_NE(cache.load("yy_YY", folders), nullptr);
}

TEST(SpellCache, UnreadableOrNonUtf8FilesGiveNoDictionary) {
  TempDir dir;
  // The .aff file promises UTF-8, but the byte 0xe9 before a line break is an incomplete sequence
  // there.
  dir.write("latin/zz_ZZ.aff", "SET UTF-8\n");
  dir.write("latin/zz_ZZ.dic", "1\ncaf\xe9\n");
  dir.write("noaff/zz_ZZ.dic", "1\nalpha\n");
  DictionaryCache cache;
  EXPECT_EQ(cache.load("zz_ZZ", {dir / "latin"}), nullptr);
  EXPECT_EQ(cache.load("zz_ZZ", {dir / "noaff"}), nullptr);
}

TEST(SpellSuggest, MergesDictionariesInOrderAndKeepsFive) {
  TempDir dir;
  // cat, cot and cut are one letter away from "cet"; bat, hat and mat are two away.
  write_dictionary(dir, "d", "aa_AA", "6\ncat\ncot\ncut\nbat\nhat\nmat\n");
  write_dictionary(dir, "d", "bb_BB", "2\ncit\nzat\n");
  DictionaryCache cache;
  const Words folders{dir / "d"};
  Words one = suggest_words("cet", {"aa_AA"}, cache, folders);
  Words both = suggest_words("cet", {"bb_BB", "aa_AA"}, cache, folders);
  ASSERT_FALSE(one.empty());
  ASSERT_FALSE(both.empty());
  // The order of the codes decides: bb_BB is asked first, so its "cit" leads, and the best word of
  // aa_AA takes the second place.
  EXPECT_EQ(both.front(), "cit");
  EXPECT_EQ(both[1], one.front());
  EXPECT_LE(both.size(), kMaxSuggestions);
}

TEST(SpellCheck, AnswersTheWordsNoDictionaryAccepts) {
  TempDir dir;
  write_dictionary(dir, "d", "aa_AA", "2\ncat\nhat\n");
  write_dictionary(dir, "d", "bb_BB", "1\ngatto\n");
  DictionaryCache cache;
  const Words folders{dir / "d"};
  // The empty word, the 200-letter word and the broken byte are left out of the answer although no
  // dictionary holds them. "cot" occurs twice and is reported twice, in input order.
  const Words words{"cat", "gatto", "cot", "hat", "", std::string(200, 'q'), "\xff", "zzz", "cot"};
  EXPECT_EQ(misspelt_words(words, {"aa_AA", "bb_BB"}, cache, folders), (Words{"cot", "zzz", "cot"}));
  EXPECT_EQ(misspelt_words(words, {"aa_AA"}, cache, folders), (Words{"gatto", "cot", "zzz", "cot"}));
  // Without a dictionary nothing is reported; past the limit nothing is looked at.
  EXPECT_TRUE(misspelt_words(words, {"../d"}, cache, folders).empty());
  EXPECT_EQ(misspelt_words(Words(kMaxCheckedWords + 5, "zzz"), {"aa_AA"}, cache, folders).size(), kMaxCheckedWords);
}

TEST(SpellSuggest, ConcurrentRequestsShareOneDictionary) {
  DictionaryCache cache;
  const Words folders{kSystemFolder};
  std::vector<std::thread> threads;
  // Sized before the threads start: each one writes to its own slot, so no lock is needed as long
  // as the vector does not grow.
  std::vector<Words> answers(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { answers[i] = suggest_words("speling", {"en_US", "it_IT"}, cache, folders); });
  for (auto& t : threads) t.join();
  for (const auto& answer : answers) EXPECT_EQ(answer, answers.front());
  EXPECT_FALSE(answers.front().empty());
}

}  // namespace
}  // namespace vaxel
