/*
 * Converts Markdown with render_typst_body and compares the Typst source with exact expected text.
 * Tables of small cases go through body(), which keeps the text and drops the render context.
 * Tests with images, diagrams or formulas take both parts, because the file names written in the
 * text must match the virtual files in the context. Where the output is too long to spell out,
 * size, bracket balance and counts are checked instead.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "export/typst_converter.h"

namespace fs = std::filesystem;

namespace vaxel {
namespace {

// With the default options there are no SVGs and no image folder, so formulas come out as #raw,
// diagrams as code blocks, and images as their alt text or a "not found" note.
std::string body(std::string_view md, const PdfExportOptions& options = {}) {
  return render_typst_body(md, options).first;
}

// Keeps the order of ctx.files, so a comparison checks the numbering as well as the names.
std::vector<std::string> file_names(const TypstRenderContext& ctx) {
  std::vector<std::string> names;
  for (const auto& f : ctx.files) names.push_back(f.name);
  return names;
}

struct Case {
  const char* name;
  std::string markdown;
  std::string expected;
};

TEST(TypstConverter, BlockAndInlineRules) {
  // A fence must outgrow the backticks in its code: a run of five gives a fence of six.
  // Continuation lines are indented by the marker's width, so "10. " needs four spaces where "- "
  // needs two. A list starting at 0 is numbered from 1, while one starting at 7 keeps its number.
  const std::vector<Case> cases = {
      {"worked example", "# Title\n\nSome *word* and `code`.\n\n- [x] done\n",
       "= Title\n\nSome #emph[word] and #raw(\"code\")\\.\n\n- \u2611 done\n\n"},
      {"escaped text", "a # $ * _ < > @ [ ] ` ~ \\\\ x\n",
       "a \\# \\$ \\* \\_ \\< \\> \\@ \\[ \\] \\` \\~ \\\\ x\n\n"},
      {"soft and hard breaks", "one\ntwo  \nthree\n", "one two\\\nthree\n\n"},
      {"heading level 6 escaped", "###### a-b\n", "====== a\\-b\n\n"},
      {"thematic break", "---\n", "#line(length: 100%, stroke: 0.5pt + luma(190))\n\n"},
      {"block quote", "> quoted\n", "#bq[\nquoted\n\n]\n\n"},
      {"alert default title", "> [!WARNING]\n> Mind it\n",
       "#alert(\"warning\", \"Warning\")[\nMind it\n\n]\n\n"},
      {"alert own title", "> [!tip] Careful \"now\"\n> Body\n",
       "#alert(\"tip\", \"Careful \\\"now\\\"\")[\nBody\n\n]\n\n"},
      {"code block", "```rust extra\nfn x() {}\n\n\n```\n", "```rust\nfn x() {}\n```\n\n"},
      {"code without info", "```\nplain\n```\n", "```\nplain\n```\n\n"},
      {"long fence", "~~~\na ````` b\n~~~\n", "``````\na ````` b\n``````\n\n"},
      {"backticks in a tilde fence's info", "~~~ a```b\n#x\n~~~\n", "```\n#x\n```\n\n"},
      {"missing diagram", "```mermaid\ngraph TD\n```\n", "```mermaid\ngraph TD\n```\n\n"},
      {"tight bullets", "- a\n- b\n", "- a\n- b\n\n"},
      {"loose item with two paragraphs", "- first\n\n  second\n", "- first\n\n  second\n\n"},
      {"nested list", "- a\n  - b\n", "- a\n\n  - b\n\n"},
      {"ordered from 0", "0. a\n1. b\n", "1. a\n2. b\n\n"},
      {"ordered from 7 with parens", "7) a\n8) b\n", "7. a\n8. b\n\n"},
      {"item 10 indents by four", "10. a\n\n    b\n", "10. a\n\n    b\n\n"},
      {"empty item", "-\n- x\n", "-\n- x\n\n"},
      {"unchecked task", "- [ ] todo\n", "- \u2610 todo\n\n"},
      {"table", "| a | b | c |\n|:--|:-:|--:|\n| 1 | *2* | 3 |\n",
       "#table(\n  columns: 3,\n  align: (left, center, right,),\n  table.header([a], [b], [c]),\n"
       "  [1], [#emph[2]], [3],\n)\n\n"},
      {"single column", "| a |\n|---|\n| 1 |\n",
       "#table(\n  columns: 1,\n  align: (left,),\n  table.header([a]),\n  [1],\n)\n\n"},
      {"html vanishes", "<div>\nx\n</div>\n\na <b>b</b>\n", "a b\n\n"},
      {"strong, strike, link", "**s** ~~d~~ [t](http://x.y/?a=\"b\")\n",
       "#strong[s] #strike[d] #link(\"http://x.y/?a=\\\"b\\\"\")[t]\n\n"},
      {"autolink text", "see https://example.org\n",
       "see #link(\"https://example.org\")[https:\\/\\/example\\.org]\n\n"},
      {"empty link text", "[](http://a.b)\n", "#link(\"http://a.b\")[http:\\/\\/a\\.b]\n\n"},
      {"inline code with quotes", "`a\"b\\c`\n", "#raw(\"a\\\"b\\\\c\")\n\n"},
      {"footnote twice", "A[^1] B[^1]\n\n[^1]: Note *n*\n",
       "A#footnote[Note #emph[n]] <vaxel-fn-0> B#footnote(<vaxel-fn-0>)\n\n"},
      {"footnote two paragraphs", "A[^n]\n\n[^n]: one\n\n    two\n", "A#footnote[one two] <vaxel-fn-0>\n\n"},
      {"undefined footnote", "A[^none]\n", "A\\[^none\\]\n\n"},
      {"formula without svg", "x $a_1 + b$ y\n\n$$\\int x$$\n",
       "x #raw(\"a_1 + b\") y\n\n#raw(\"\\\\int x\")\n\n"},
      {"image without folder", "![Logo](logo.png) ![0.5](logo.png)\n",
       "Logo #text(fill: luma(140))[\\[image not found: logo\\.png\\]]\n\n"},
      {"typst in text stays text", "#import \"@preview/x:1.0\": *\n\n= not a heading\n",
       "\\#import \"\\@preview\\/x:1\\.0\": \\*\n\n\\= not a heading\n\n"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the name tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(body(c.markdown), c.expected) << c.name;
}

TEST(TypstConverter, WhatTheEngineWouldMisreadIsWrittenPlainly) {
  const std::vector<Case> cases = {
      // A ";" right after a call would end the call and vanish.
      {"semicolon after calls", "`c`; *e*; [l](https://a.b); x\n",
       "#raw(\"c\")\\; #emph[e]\\; #link(\"https://a.b\")[l]\\; x\n\n"},
      // Language tags that are not identifiers would show as the code's first line.
      {"tag ++", "```++\nx\n```\n", "```\nx\n```\n\n"},
      {"tag #", "```#\nx\n```\n", "```\nx\n```\n\n"},
      {"tag {note}", "```{note}\nx\n```\n", "```\nx\n```\n\n"},
      {"tag {1,3}", "```{1,3}\nx\n```\n", "```\nx\n```\n\n"},
      {"tag c++", "```c++\nx\n```\n", "```\nx\n```\n\n"},
      {"identifier tags stay", "```objective-c\nx\n```\n\n```_x1\ny\n```\n",
       "```objective-c\nx\n```\n\n```_x1\ny\n```\n\n"},
      // Block comments the engine's JavaScript grammar would never finish:
      // JavaScript is highlighted as TypeScript, grammars embedding it not at all.
      {"js with a block comment", "```JS\nx = 1 /* a */\n```\n", "```typescript\nx = 1 /* a */\n```\n\n"},
      {"js without one", "```js\nx = 1 // a\n```\n", "```js\nx = 1 // a\n```\n\n"},
      {"script in HTML", "```html\n<SCRIPT>\n  /* a */\n</SCRIPT>\n```\n",
       "```\n<SCRIPT>\n  /* a */\n</SCRIPT>\n```\n\n"},
      {"style in HTML", "```html\n<style>\n  /* a */\n</style>\n```\n",
       "```html\n<style>\n  /* a */\n</style>\n```\n\n"},
      {"Markdown", "````markdown\n```js\n/* a */\n```\n````\n", "````\n```js\n/* a */\n```\n````\n\n"},
      {"C", "```c\nint x; /* a */\n```\n", "```c\nint x; /* a */\n```\n\n"},
      // Line and paragraph separators would end a heading or a list item.
      {"separators in a heading", "# a\u2028b\u2029c\u0085d\vx\n", "= a b c d x\n\n"},
      {"separators in an item", "- a\u2028b\n- c\n", "- a b\n- c\n\n"},
      // Links the engine cannot take, or that the HTML export drops, keep their text.
      {"empty link target", "[text]() [](<>)\n", "text \n\n"},
      {"script and file links", "[j](javascript:alert(1)) [f](FILE:///etc/passwd) [d](data:text/html,x)\n",
       "j f d\n\n"},
      {"web and mail links stay", "[m](mailto:a@b.c) <https://a.b>\n",
       "#link(\"mailto:a@b.c\")[m] #link(\"https://a.b\")[https:\\/\\/a\\.b]\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.markdown), c.expected) << c.name;
}

// Each footnote is written once, at its first reference, and pointed at
// after: references between footnotes cost their length once, not again at
// every level.
TEST(TypstConverter, FootnotesReferringToEachOtherStayLinear) {
  // The notes form a cycle. Numbers follow the first reference, so a is 0 and b is 1; when b
  // refers back to a, a pointer to label 0 is written and the recursion ends.
  EXPECT_EQ(body("A[^a]\n\n[^a]: x[^b]\n[^b]: y[^a]\n"),
            "A#footnote[x#footnote[y#footnote(<vaxel-fn-0>)] <vaxel-fn-1>] <vaxel-fn-0>\n\n");
  // Note i refers twice to note i-1, and the text starts at the last one. Copying a note at each
  // reference would double the work per level: 30 levels would need 2^29, over 500 million, copies
  // of f0.
  auto chain = [](int levels) {
    std::string md = "Start[^f" + std::to_string(levels - 1) + "]\n\n[^f0]: x\n";
    for (int i = 1; i < levels; ++i)
      md += "[^f" + std::to_string(i) + "]: x[^f" + std::to_string(i - 1) + "][^f" + std::to_string(i - 1) + "]\n";
    return md;
  };
  // 30 levels are enough to expose doubling; 10000 test how the converter copes with a very long
  // chain.
  for (int levels : {30, 10000}) {
    const std::string md = chain(levels);
    const std::string out = body(md);
    EXPECT_LT(out.size(), 40 * md.size()) << levels;
    // Nesting stops at eight footnotes; deeper ones are written as notes of
    // their own: every note is defined once, none is left as its label.
    EXPECT_EQ(std::count(out.begin(), out.end(), '['), std::count(out.begin(), out.end(), ']')) << levels;
    EXPECT_NE(out.find("#footnote[x#footnote[x"), std::string::npos);
    // A definition puts its label after the closing bracket, "] <vaxel-fn-", whereas a pointer
    // writes "(<vaxel-fn-". The search therefore counts definitions and not repeated references.
    std::size_t defined = 0;
    for (std::size_t at = 0; (at = out.find("] <vaxel-fn-", at)) != std::string::npos; ++at) ++defined;
    EXPECT_EQ(defined, static_cast<std::size_t>(levels)) << out.substr(0, 600);
    // A reference left unresolved would be written as escaped text starting with "\[^".
    EXPECT_EQ(out.find("\\[^"), std::string::npos) << out.substr(0, 600);
  }
}

TEST(TypstConverter, DiagramsAndFormulasBecomeVirtualFiles) {
  // Keys hold the source without surrounding spaces. Formulas carry "i:" for inline and "d:" for
  // display, so "$$ x $$" finds "d:x", while the inline "$x$" finds nothing and falls back to
  // #raw.
  PdfExportOptions o;
  o.diagrams["graph TD"] = "<svg width=\"100%\" viewBox=\"0 0 300 150\" style=\"s\"><g/></svg>";
  o.formulas["i:a_1"] =
      "<svg width=\"1.955ex\" height=\"1.2ex\" style=\"color: red; vertical-align: -0.566ex\" "
      "viewBox=\"0 -500 864 530\"></svg>";
  o.formulas["d:x"] = "<svg width=\"2ex\" height=\"1ex\" viewBox=\"0 0 10 5\"></svg>";
  // Three widths that give no usable size: absent, zero, and one so large that it overflows a
  // double when converted to points. All three formulas fall back to #raw.
  o.formulas["i:nowidth"] = "<svg height=\"1ex\"></svg>";
  o.formulas["i:zero"] = "<svg width=\"0ex\" height=\"1ex\"></svg>";
  o.formulas["i:huge"] = "<svg width=\"1e308ex\" height=\"1ex\"></svg>";
  auto [text, ctx] = render_typst_body(
      "$a_1$ and $x$\n\n$$ x $$\n\n```Mermaid\n graph TD \n```\n\n$nowidth$ $zero$ $huge$\n", o);
  // One ex becomes 5.4pt: 1.955ex gives 10.56pt and 2ex gives 10.80pt. The vertical alignment
  // changes sign, so -0.566ex becomes a baseline of 3.06pt.
  EXPECT_EQ(text,
            "#box(baseline: 3.06pt, image(\"math0.svg\", width: 10.56pt)) and #raw(\"x\")\n\n"
            "#block(width: 100%, above: 0.9em, below: 0.9em, align(center, image(\"math1.svg\", "
            "width: 10.80pt)))\n\n"
            "#fitimg(\"diag2.svg\")\n\n"
            "#raw(\"nowidth\") #raw(\"zero\") #raw(\"huge\")\n\n");
  // Formulas and diagrams share one counter, and the #raw fallbacks take no number from it.
  EXPECT_EQ(file_names(ctx), (std::vector<std::string>{"math0.svg", "math1.svg", "diag2.svg"}));
  // The relative width of 100% is replaced by the viewBox size, 300 by 150; the other attributes
  // stay.
  EXPECT_EQ(ctx.files[2].bytes, "<svg viewBox=\"0 0 300 150\" style=\"s\" width=\"300\" height=\"150\"><g/></svg>");

  // No vertical alignment: the baseline keeps the sign of a negative zero.
  o.formulas["i:b"] = "<svg width=\"1ex\" height=\"1ex\"></svg>";
  // Numbering starts again at 0 with each call, even when the options are reused.
  EXPECT_EQ(body("$b$\n", o), "#box(baseline: -0.00pt, image(\"math0.svg\", width: 5.40pt))\n\n");
}

// Provides a folder of small image files. The process id in its name keeps test processes running
// at once apart, and TearDown removes it even when an assertion ends the test early.
class TypstConverterImages : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vaxel-typst-images-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "assets");
    // The contents are not real images: the converter passes the bytes on unchanged. The \x89
    // escape ends before "P", which is not a hexadecimal digit.
    std::ofstream(dir_ / "assets" / "a.png", std::ios::binary) << "\x89PNG fake";
    std::ofstream(dir_ / "b.JPEG", std::ios::binary) << "jpeg";
    std::ofstream(dir_ / "c.svg", std::ios::binary) << "<svg/>";
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(TypstConverterImages, NumberingRatiosCaptionsAndFootnotesFirst) {
  PdfExportOptions o;
  o.baseDir = dir_.string();
  o.formulas["i:x"] = "<svg width=\"1ex\" height=\"1ex\"></svg>";
  o.diagrams["g"] = "<svg viewBox=\"0 0 1 1\"></svg>";
  auto [text, ctx] = render_typst_body(
      "![0.5](assets/a.png) ![1](b.JPEG \"A \\\"cap\\\"\") ![.5](missing.png)\n\n"
      "$x$ ref[^f]\n\n```mermaid\ng\n```\n\n[^f]: see ![2.0](c.svg)\n",
      o);
  // Footnotes are rendered before the body, so c.svg gets number 0 although it comes last in the
  // Markdown. The body then counts on in reading order, the missing image takes no number, and
  // b.JPEG is stored with the extension jpg.
  EXPECT_EQ(file_names(ctx),
            (std::vector<std::string>{"img0.svg", "img1.png", "img2.jpg", "math3.svg", "diag4.svg"}));
  // "1" has no decimal point and so is not a ratio; that image gets just its caption. "2.0" is
  // written as 2.
  EXPECT_EQ(text,
            "#fitimg(\"img1.png\", ratio: 0.5) #fitimg(\"img2.jpg\", caption: \"A \\\"cap\\\"\") "
            "#text(fill: luma(140))[\\[image not found: missing\\.png\\]]\n\n"
            "#box(baseline: -0.00pt, image(\"math3.svg\", width: 5.40pt)) "
            "ref#footnote[see #fitimg(\"img0.svg\", ratio: 2)] <vaxel-fn-0>\n\n"
            "#fitimg(\"diag4.svg\")\n\n");
  EXPECT_EQ(ctx.files[1].bytes, "\x89PNG fake");
}

// A missing image makes the decision visible without any file: alt text read as a ratio gives the
// "not found" note, while other alt text is printed itself.
TEST(TypstConverter, RatioRule) {
  PdfExportOptions none;
  // Accepted ratios have a decimal point and lie between 0.1 and 4.0, both ends included.
  // Surrounding spaces and a plus sign do no harm.
  for (const char* alt : {"0.5", ".5", "2.0", " 4.0 ", "0.1", "+0.5"}) {
    EXPECT_NE(body(std::string("![") + alt + "](x.png)\n", none).find("image not found"), std::string::npos) << alt;
  }
  // "5.0", "0.09" and "4.01" are out of range; the others do not have the form of a decimal number
  // with a point.
  for (const char* alt : {"1", "5.0", "half", "0.09", "4.01", "1.5x", "nan."}) {
    EXPECT_EQ(body(std::string("![") + alt + "](x.png)\n", none).find("image not found"), std::string::npos) << alt;
  }
}

TEST(TypstConverter, HostileInputStaysText) {
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "- #item $x$ [a](b)\n";
  std::string out = body(many);
  // Each of the 10000 items takes one line, and the blank line closing the list adds one more
  // newline.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10001);
  // An escaped item reads " \#item", so this search matches only a "#" that Typst would run as
  // code.
  EXPECT_EQ(out.find(" #item"), std::string::npos);
  EXPECT_NE(out.find("- \\#item #raw(\"x\") #link(\"b\")[a]\n"), std::string::npos);

  // Nesting this deep has no exact expected text; the point is that conversion returns and still
  // yields output.
  std::string deep(100000, '>');
  EXPECT_FALSE(body(deep + " x\n").empty());
  std::string brackets(5000, '[');
  EXPECT_FALSE(body(brackets + "x" + std::string(5000, ']') + "\n").empty());
}

}  // namespace
}  // namespace vaxel
