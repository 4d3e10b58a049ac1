/*
 * Tests the helpers that prepare SVG markup, code block labels and local pictures for export. The
 * text helpers run on tables of input and expected output, and edit the SVG root tag as plain
 * text. LocalImageTest builds a document folder with usable pictures next to oversized files, a
 * link leading outside and a folder named like a picture. It then hands URLs to load_local_image,
 * which answers nothing for those it refuses. A separate check judges from the bytes whether a
 * picture is complete and matches its extension.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "export/code_language.h"
#include "export/local_image.h"
#include "export/mermaid_info.h"
#include "export/number_format.h"
#include "platform/web_url.h"
#include "export/svg_size.h"

using namespace vaxel;
namespace fs = std::filesystem;

namespace {

TEST(SvgSize, RootAttributes) {
  const std::string svg = R"(<svg width="1ex" style='a' height="2ex" data-x="y"><g width="9"/></svg>)";
  // The first ">" ends the root tag, which keeps the width="9" of the inner element out of the
  // search.
  const std::size_t head = svg.find('>');
  EXPECT_EQ(svg_root_attribute(svg, head, "width"), std::optional<std::string_view>("1ex"));
  EXPECT_EQ(svg_root_attribute(svg, head, "height"), std::optional<std::string_view>("2ex"));
  EXPECT_EQ(svg_root_attribute(svg, head, "style"), std::nullopt);  // single quotes
  EXPECT_EQ(svg_root_attribute(svg, head, "x"), std::nullopt);      // no leading blank
  // Position 10 is the equals sign after width, so the quoted value lies beyond the given end.
  EXPECT_EQ(svg_root_attribute(svg, 10, "width"), std::nullopt);    // value not closed in the head
  // The blank before the attribute goes with it, so no double blank remains. The next line shows
  // that an unclosed value leaves the text unchanged.
  EXPECT_EQ(remove_svg_root_attribute(R"(<svg a="1" width="2" b="3")", "width"), R"(<svg a="1" b="3")");
  EXPECT_EQ(remove_svg_root_attribute(R"(<svg width="2)", "width"), R"(<svg width="2)");
  EXPECT_EQ(remove_svg_root_attribute(R"(<svg a="1")", "width"), R"(<svg a="1")");
}

TEST(SvgSize, NormalizeFromViewBox) {
  // The third and fourth numbers of viewBox replace any width and height and go to the end of the
  // tag. Commas, blanks and the no-break space separate numbers, and a piece that is no number is
  // skipped: "0 0 x 4 5" gives 4 by 5. With fewer than four numbers, a size of zero or less, or a
  // text that does not begin with the svg tag, the input comes back unchanged.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {R"(<svg width="100%" viewBox="0 0 300 150" style="x"><g/></svg>)",
       R"(<svg viewBox="0 0 300 150" style="x" width="300" height="150"><g/></svg>)"},
      {R"(<svg viewBox="0,0,12.5,0.1" height="3"></svg>)",
       R"(<svg viewBox="0,0,12.5,0.1" width="12.5" height="0.1"></svg>)"},
      {"<svg viewBox=\"0\u00a00 , 4 2\">", "<svg viewBox=\"0\u00a00 , 4 2\" width=\"4\" height=\"2\">"},
      {R"(<svg viewBox="0 0 x 4 5">)", R"(<svg viewBox="0 0 x 4 5" width="4" height="5">)"},
      {R"(<svg width="3"><g/></svg>)", R"(<svg width="3"><g/></svg>)"},
      {R"(<svg viewBox="0 0 300">)", R"(<svg viewBox="0 0 300">)"},
      {R"(<svg viewBox="0 0 0 10">)", R"(<svg viewBox="0 0 0 10">)"},
      {R"(<svg viewBox="0 0 10 -1">)", R"(<svg viewBox="0 0 10 -1">)"},
      {R"(<?xml version="1.0"?><svg viewBox="0 0 1 1">)", R"(<?xml version="1.0"?><svg viewBox="0 0 1 1">)"},
      {"no tag", "no tag"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_svg_size(c.in), c.out) << c.in;
}

TEST(SvgSize, ParseExLength) {
  // The unit may be absent or even repeated, and blanks around the number are dropped. "inf" is
  // refused although common number parsers accept it, since no layout can use an infinite length.
  struct Case {
    const char* in;
    std::optional<double> out;
  } cases[] = {
      {"1.955ex", 1.955}, {" -0.566ex ", -0.566}, {"12", 12.0}, {"2exex", 2.0}, {"3 ex", 3.0},
      {"5px", std::nullopt}, {"", std::nullopt}, {"ex", std::nullopt}, {"inf", std::nullopt},
      {"+.5ex", 0.5},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ex_length(c.in), c.out) << c.in;
  EXPECT_EQ(shortest_decimal(300.0), "300");
  EXPECT_EQ(shortest_decimal(0.1), "0.1");
  // Large values are written out in full digits, without an exponent.
  EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
}

TEST(CodeInfo, MermaidAndLanguage) {
  EXPECT_TRUE(is_mermaid_info("mermaid"));
  EXPECT_TRUE(is_mermaid_info("  MerMaid {x}"));
  // The first word has to match as a whole; a mere prefix is not enough.
  EXPECT_FALSE(is_mermaid_info("mermaidx"));
  EXPECT_FALSE(is_mermaid_info(""));
  EXPECT_FALSE(is_mermaid_info("  "));
  // The first word is taken, lowercased and stripped of braces. "Ü" is dropped, not lowercased,
  // and wide Unicode blanks such as U+3000 and U+2003 separate words just as a space does.
  struct Case {
    const char* info;
    const char* lang;
  } cases[] = {{"F#", "f#"}, {"Bash {.numberLines}", "bash"}, {"{r}", "r"}, {"TOML", "toml"},
               {"x86-64", "x86-64"}, {"\u00dcnicode", "nicode"}, {"{.sql}", ".sql"}, {"", ""},
               {"\u3000c++\u2003rest", "c++"}};
  for (const auto& c : cases) EXPECT_EQ(normalize_code_language(c.info), c.lang) << c.info;
}

class LocalImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vaxel-img-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(base() / "assets");
    // Has a picture's extension but is a folder, so a check of the name alone would let it
    // through.
    fs::create_directories(base() / "dir.png");
    write(base() / "assets" / "a.png", "PNG");
    write(base() / "my pic.png", "SPACE");
    write(base() / "Photo.JPEG", "JPG");
    write(base() / "notes.txt", "text");
    write(base() / "12:30.png", "COLON");
    write(base() / "assets" / "12:30.png", "COLON");
    write(root_ / "outside.png", "OUT");
    // The link lies inside the document folder while its target does not, so the loader has to
    // judge the resolved path.
    fs::create_symlink(root_ / "outside.png", base() / "link.png");
    // One file exactly at the limit and one a single byte over it pin down that the limit itself
    // is still allowed.
    write(base() / "max.gif", std::string(kMaxEmbeddedImageBytes, 'x'));
    write(base() / "big.gif", std::string(kMaxEmbeddedImageBytes + 1, 'x'));
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path base() const { return root_ / "doc"; }
  static void write(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

  fs::path root_;
};

TEST_F(LocalImageTest, LoadsOnlyImagesInsideTheFolder) {
  // "12:30.png" exists in both places, so its refusal at the top level comes from the colon and
  // not from a missing file. A row with an extension but no data has its size checked instead.
  struct Case {
    const char* url;
    const char* ext;  // nullptr: refused
    const char* data;
  } cases[] = {
      {"assets/a.png", "png", "PNG"},
      {"./assets/../assets/a.png", "png", "PNG"},
      {"my%20pic.png", "png", "SPACE"},
      {"Photo.JPEG", "jpg", "JPG"},
      {"assets/12:30.png", "png", "COLON"},
      {"12:30.png", nullptr, nullptr},  // a colon in the first segment could be a scheme
      {"max.gif", "gif", nullptr},
      {"big.gif", nullptr, nullptr},
      {"../outside.png", nullptr, nullptr},
      {"link.png", nullptr, nullptr},
      {"notes.txt", nullptr, nullptr},
      {"dir.png", nullptr, nullptr},
      {"missing.png", nullptr, nullptr},
      {"/etc/passwd", nullptr, nullptr},
      {"\\assets\\a.png", nullptr, nullptr},
      {"C:/assets/a.png", nullptr, nullptr},
      {"https://example.org/a.png", nullptr, nullptr},
      {"data:image/png;base64,AAAA", nullptr, nullptr},
      {"%ff.png", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"pipe.png", nullptr, nullptr},  // a FIFO: refused at once, never waited on
  };
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
  // loader that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((base() / "pipe.png").c_str(), 0600), 0);
  for (const auto& c : cases) {
    auto img = load_local_image(base().string(), c.url);
    if (!c.ext) {
      EXPECT_FALSE(img) << c.url;
      continue;
    }
    ASSERT_TRUE(img) << c.url;
    EXPECT_EQ(img->ext, c.ext) << c.url;
    if (c.data) EXPECT_EQ(img->data, c.data) << c.url;
    else EXPECT_EQ(img->data.size(), kMaxEmbeddedImageBytes);
  }
  // A base folder given with a trailing slash or through a link behaves the same.
  EXPECT_TRUE(load_local_image(base().string() + "/", "assets/a.png"));
  // If the picture's path were resolved but the base were not, a base reached through a link would
  // seem not to contain its own pictures.
  fs::create_symlink(base(), root_ / "doclink");
  EXPECT_TRUE(load_local_image((root_ / "doclink").string(), "assets/a.png"));
}

TEST(LocalImagePictures, OnlyWholePicturesLookWhole) {
  // The lengths are given because these bytes include zeros: a string built from the literal alone
  // would end at the first one. Here they add up the signature and the IHDR, IDAT and IEND chunks,
  // and the cut case below takes off the last 12 bytes, the IEND chunk.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
                        "\0\0\0\x01IDAT\x00\0\0\0\0\0\0\0\0IEND\xae\x42\x60\x82", 8 + 25 + 13 + 12);
  const std::string jpeg("\xff\xd8\xff\xc0\0\x0b\x08\0\x01\0\x01\x01\x01\x11\0\xff\xda\0\x08\x01\x01\0\0\x3f\0\x00\xff\xd9", 29);
  const std::string gif("GIF89a\x01\0\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\0;", 29);
  const std::string webp("RIFF\x0c\0\0\0WEBPVP8L\0\0\0\0", 20);
  // Besides truncated data, the table holds contents that do not fit the extension: a Git LFS
  // pointer, JPEG bytes named png and an HTML page named svg.
  const struct {
    const char* ext;
    std::string data;
    bool whole;
  } cases[] = {
      {"png", png, true},
      {"png", png.substr(0, png.size() - 12), false},  // cut before its end
      {"png", "version https://git-lfs.github.com/spec/v1\noid sha256:0\n", false},
      {"png", "", false},
      {"png", jpeg, false},
      {"jpg", jpeg, true},
      {"jpg", jpeg.substr(0, jpeg.size() - 2), false},
      {"gif", gif, true},
      {"gif", gif.substr(0, gif.size() - 1), false},
      {"webp", webp, true},
      {"webp", webp.substr(0, 19), false},
      {"svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", true},
      {"svg", "<html>not found</html>", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(picture_looks_whole(LocalImage{c.ext, c.data}), c.whole) << c.ext << " " << c.data.size();
}

TEST(LocalImagePaths, WithinComparesComponents) {
  EXPECT_TRUE(path_is_within("/a/b/c", "/a/b"));
  EXPECT_TRUE(path_is_within("/a/b", "/a/b"));
  // As plain text "/a/bc" begins with "/a/b", but "bc" is a different folder name.
  EXPECT_FALSE(path_is_within("/a/bc", "/a/b"));
  EXPECT_TRUE(path_is_within("/x", "/"));
  // %20 and %2f are decoded, while "%zz" has no hex digits and "%4" lacks one, so both stay as
  // written.
  EXPECT_EQ(percent_decode("a%20b%2fc%zz%4"), "a b/c%zz%4");
}

}  // namespace
