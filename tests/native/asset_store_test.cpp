#include "files/asset_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "files_test_support.h"

namespace vaxel {
namespace {

using testing_files::read_all;
using testing_files::TempDir;

TEST(AssetNames, SlugOfTheStem) {
  struct Case {
    std::string_view name;
    std::string_view stem;
    std::string_view slug;
  };
  const Case cases[] = {
      {"Screen Shot (2).png", "Screen Shot (2)", "Screen-Shot-2"},
      {"Ça va? (final).PNG", "Ça va? (final)", "Ça-va-final"},
      {"###.png", "###", "image"},
      {"..png", ".", "image"},
      {".hidden", ".hidden", "hidden"},
      {"a.b.c.gif", "a.b.c", "a-b-c"},
      {"__x--y__.png", "__x--y__", "__x--y__"},
      {"日本語 テスト.jpg", "日本語 テスト", "日本語-テスト"},
      {"dir/sub/photo 1.png", "photo 1", "photo-1"},
      {"../../etc/passwd.png", "passwd", "passwd"},
      {"²³½.png", "²³½", "²³½"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_stem(c.name), c.stem) << c.name;
    EXPECT_EQ(slug_stem(file_stem(c.name)), c.slug) << c.name;
  }
  EXPECT_EQ(slug_stem(std::string(70, 'a') + "!"), std::string(60, 'a'));
  std::string accented;
  for (int i = 0; i < 65; ++i) accented += "é";
  EXPECT_EQ(slug_stem(accented), accented.substr(0, 60 * 2));  // characters, not bytes
}

TEST(AssetStore, ExclusiveNamesWithNumericSuffixes) {
  TempDir doc;
  EXPECT_EQ(*write_asset(doc.path(), "Ça va? (final).PNG", "1"), "assets/Ça-va-final.png");
  EXPECT_EQ(*write_asset(doc.path(), "Ça va? (final).PNG", "2"), "assets/Ça-va-final-1.png");
  EXPECT_EQ(*write_asset(doc.path(), "Ça va? (final).png", "3"), "assets/Ça-va-final-2.png");
  EXPECT_EQ(read_all(doc / "assets/Ça-va-final.png"), "1");
  EXPECT_EQ(read_all(doc / "assets/Ça-va-final-1.png"), "2");
  // A link occupying a name is never written through.
  doc.write("elsewhere.png", "keep");
  doc.symlink(doc / "elsewhere.png", "assets/x.png");
  EXPECT_EQ(*write_asset(doc.path(), "x.png", "new"), "assets/x-1.png");
  EXPECT_EQ(read_all(doc / "elsewhere.png"), "keep");
}

TEST(AssetStore, Refusals) {
  TempDir doc;
  EXPECT_EQ(write_asset(doc.path(), "a.bmp", "x").error(), "unsupported image format");
  EXPECT_EQ(write_asset(doc.path(), "noext", "x").error(), "unsupported image format");
  EXPECT_EQ(write_asset(doc.path(), ".png", "x").error(), "unsupported image format");
  std::string big(52'428'801, '\0');
  EXPECT_EQ(write_asset(doc.path(), "a.png", big).error(), "image too large (max 50 MB)");
  EXPECT_FALSE(std::filesystem::exists(doc / "assets"));
  // An assets link leading out of the document's folder is refused; one inside is fine.
  TempDir outside;
  doc.symlink(outside.path(), "assets");
  auto refused = write_asset(doc.path(), "a.png", "x");
  EXPECT_EQ(refused.error(), doc / "assets: path not allowed");
  EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
  TempDir other;
  other.mkdir("pictures");
  other.symlink(other / "pictures", "assets");
  EXPECT_EQ(*write_asset(other.path(), "a.png", "x"), "assets/a.png");
  EXPECT_EQ(read_all(other / "pictures/a.png"), "x");
}

TEST(AssetStore, TooManyNames) {
  TempDir doc;
  doc.write("assets/a.png", "");
  for (int k = 1; k <= 9998; ++k) doc.write("assets/a-" + std::to_string(k) + ".png", "");
  EXPECT_EQ(write_asset(doc.path(), "a.png", "x").error(), "too many files with the same name in assets/");
}

TEST(AssetHeaders, DecodingAndRefusals) {
  struct Case {
    std::string value;
    std::string want;  // the decoded text, or the message
    bool ok;
  };
  const Case cases[] = {
      {"%2Fhome%2Fu%2Fdocs", "/home/u/docs", true},
      {"%C3%87a%20va.png", "Ça va.png", true},
      {"100%", "100%", true},
      {"a%zz", "a%zz", true},
      {"%FF", "invalid utf-8 sequence of 1 bytes from index 0", false},
      {"ab%E2%82", "incomplete utf-8 byte sequence from index 2", false},
      {"%E2%28%A1", "invalid utf-8 sequence of 1 bytes from index 0", false},
      {"%F0%90%80%41", "invalid utf-8 sequence of 3 bytes from index 0", false},
      {"%ED%A0%80", "invalid utf-8 sequence of 1 bytes from index 0", false},  // a surrogate
      {"caf\xc3\xa9", "missing header: x-file-name", false},                      // raw non-ASCII
      {"a\nb", "missing header: x-file-name", false},
  };
  for (const auto& c : cases) {
    auto got = read_asset_header({{"x-file-name", c.value}}, "x-file-name");
    EXPECT_EQ(got.ok(), c.ok) << c.value;
    EXPECT_EQ(got.ok() ? got.value() : got.error(), c.want) << c.value;
  }
  EXPECT_EQ(read_asset_header({}, "x-doc-dir").error(), "missing header: x-doc-dir");
}

TEST(AssetStore, SaveAssetCommand) {
  TempDir doc;
  std::map<std::string, std::string> headers{{"x-doc-dir", doc.path()}, {"x-file-name", "image.png"}};
  EXPECT_EQ(*save_asset(headers, "PNG"), "assets/image.png");
  EXPECT_EQ(save_asset({{"x-doc-dir", doc.path()}}, "PNG").error(), "missing header: x-file-name");
  EXPECT_EQ(save_asset({{"x-doc-dir", "relative"}, {"x-file-name", "a.png"}}, "x").error(),
            "relative: path not allowed");
  doc.mkdir(".ssh");
  EXPECT_EQ(save_asset({{"x-doc-dir", doc / ".ssh"}, {"x-file-name", "a.png"}}, "x").error(),
            doc / ".ssh: path not allowed");
  // A name with folders in it lands in assets/ under its slugged last part.
  EXPECT_EQ(*save_asset({{"x-doc-dir", doc.path()}, {"x-file-name", "..%2F..%2Fevil.png"}}, "x"), "assets/evil.png");
}

TEST(AssetStore, ImportCopiesOrAnswersTheRelativePath) {
  TempDir doc;
  TempDir elsewhere;
  const std::string outside = elsewhere.write("Screen Shot (2).PNG", "img");
  EXPECT_EQ(*import_asset(outside, doc.path()), "assets/Screen-Shot-2.png");
  EXPECT_EQ(read_all(doc / "assets/Screen-Shot-2.png"), "img");
  EXPECT_EQ(*import_asset(outside, doc.path()), "assets/Screen-Shot-2-1.png");
  const std::string inside = doc.write("images/a.png", "in");
  EXPECT_EQ(*import_asset(inside, doc.path()), "images/a.png");
  EXPECT_FALSE(std::filesystem::exists(doc / "assets/a.png"));
  EXPECT_EQ(import_asset(elsewhere.write("a.bmp", "x"), doc.path()).error(), "unsupported image format");
  EXPECT_EQ(import_asset(elsewhere / "missing.png", doc.path()).error(), elsewhere / "missing.png: No such file or directory");
}

}  // namespace
}  // namespace vaxel
