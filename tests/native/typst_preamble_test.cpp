/*
 * Pins the exact text that the Typst export produces, from whole preamble lines down to single
 * escaped characters and numbers. The preamble tests start from one shared set of options, change
 * the fields under test, and either split the result into lines or search it for a fragment. Lines
 * are checked by index, so adding, removing or moving a preamble line means changing the expected
 * count and the indexes after it. The remaining tests call the header and footer, quoting and
 * number helpers directly, so a failure there points at a narrower rule than a failed preamble
 * line does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "export/number_format.h"
#include "export/typst_preamble.h"
#include "export/typst_quoting.h"

namespace vaxel {
namespace {

PdfExportOptions default_options() {
  PdfExportOptions o;
  o.paper = "a4";
  o.marginMm = 22;
  o.header = {"", "", "{title}"};
  o.footer = {"", "{page} / {pages}", ""};
  o.title = "Notes";
  // No header or footer entry here uses {date}, so this value must not show up in the expected
  // lines; the document line says date: none even though a date is set.
  o.date = "2026-12-17";
  return o;
}

// Returns the pieces that end in a line feed, without it. Text after the last line feed is not
// returned but fails the check below: "a\nb" gives one line and start 2 against size 3. That check
// is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  EXPECT_EQ(start, text.size()) << "the preamble must end with a line feed";
  return lines;
}

TEST(TypstPreamble, DefaultOptionsGiveTheExactFirstLinesAndFortyThreeLines) {
  std::string preamble = build_preamble(default_options());
  auto lines = lines_of(preamble);
  // Fatal on purpose: the checks below index up to lines[42], which would read past the end of a
  // shorter vector.
  ASSERT_EQ(lines.size(), 43u);
  EXPECT_EQ(lines[0], "#set document(title: \"Notes\", date: none)");
  EXPECT_EQ(lines[1],
            "#set page(paper: \"a4\", margin: 22mm, header: context text(size: 8.5pt, fill: "
            "luma(110), grid(columns: (1fr, 1fr, 1fr), align: (left, center, right), [], [], "
            "[Notes])), footer: context text(size: 8.5pt, fill: luma(110), grid(columns: (1fr, "
            "1fr, 1fr), align: (left, center, right), [], [#counter(page).display() \\/ "
            "#counter(page).final().first()], [])))");
  EXPECT_EQ(lines[2],
            "#set text(font: (\"Open Sans\", \"Libertinus Serif\", \"DejaVu Sans Mono\"), size: "
            "10.5pt, lang: \"en\")");
  EXPECT_EQ(lines[20], "#set list(indent: 0.4em, body-indent: 0.6em, marker: ([\u2022], [\u2023], [\u2013]))");
  EXPECT_EQ(lines[22],
            "#let bq(body) = block(width: 100%, inset: (left: 12pt, y: 2pt), stroke: (left: 2.5pt "
            "+ luma(200)), text(fill: luma(100), body))");
  EXPECT_EQ(lines[24],
            "  let color = (note: rgb(\"#0969da\"), tip: rgb(\"#1a7f37\"), important: "
            "rgb(\"#8250df\"), warning: rgb(\"#9a6700\"), caution: rgb(\"#cf222e\")).at(kind)");
  EXPECT_EQ(lines[31], "#let fitimg(path, ratio: 1.0, caption: none) = layout(size => context {");
  EXPECT_EQ(lines[40], "    if caption != none { v(0.3em); text(size: 9pt, fill: luma(110), caption) }");
  EXPECT_EQ(lines[42], "})");
}

TEST(TypstPreamble, PaperAndMarginSlots) {
  struct Case {
    std::string paper;
    float margin;
    std::string expected;
  };
  // Paper names match in any letter case but not with a trailing blank, and unmatched names fall
  // back to a4. Margins are held to 5 to 60 mm, so 2 becomes 5 and 75 becomes 60. The comma
  // closing each expected text makes the search match the whole number.
  for (const Case& c : std::vector<Case>{
           {"letter", 22, "paper: \"us-letter\", margin: 22mm,"},
           {"LeTTeR", 12.5f, "paper: \"us-letter\", margin: 12.5mm,"},
           {"letter ", 2, "paper: \"a4\", margin: 5mm,"},
           {"legal", 75, "paper: \"a4\", margin: 60mm,"},
           {"A4", 5, "paper: \"a4\", margin: 5mm,"},
           {"", 0.1f, "paper: \"a4\", margin: 5mm,"},
           {"a4", 33.3f, "paper: \"a4\", margin: 33.3mm,"},
           // The same rule as the stored settings: not a number gives the default.
           {"a4", std::numeric_limits<float>::quiet_NaN(), "paper: \"a4\", margin: 22mm,"},
       }) {
    auto o = default_options();
    o.paper = c.paper;
    o.marginMm = c.margin;
    EXPECT_NE(build_preamble(o).find(c.expected), std::string::npos) << c.paper << " " << c.margin;
  }
}

TEST(TypstPreamble, HeaderFooterExpressions) {
  // Blank covers tabs and the ideographic space U+3000, not just empty entries.
  EXPECT_EQ(typst_header_footer({"", " \t", "\u3000"}, "T", "D"), "none");
  EXPECT_EQ(typst_header_footer({}, "T", "D"), "none");
  EXPECT_EQ(typst_header_footer({"", "", "{title}"}, "a_b", "D"),
            "context text(size: 8.5pt, fill: luma(110), grid(columns: (1fr, 1fr, 1fr), align: "
            "(left, center, right), [], [], [a\\_b]))");
  // Only blank entries among the first three, but a fourth one that is not.
  EXPECT_NE(typst_header_footer({"", "", "", "x"}, "T", "D"), "none");
  // A short list pads with empty cells.
  EXPECT_EQ(typst_header_footer({"{date}"}, "T", "17.12.2026"),
            "context text(size: 8.5pt, fill: luma(110), grid(columns: (1fr, 1fr, 1fr), align: "
            "(left, center, right), [17\\.12\\.2026], [], []))");
}

TEST(TypstPreamble, PlaceholderSubstitution) {
  struct Case {
    std::string tmpl, expected;
  };
  // Placeholder names are case-sensitive, and braces that belong to no placeholder are escaped as
  // text. In "{{page}}" the inner pair is replaced and the outer braces stay as \{ and \}. The
  // counters go in as live code, while the title is escaped.
  for (const Case& c : std::vector<Case>{
           {"{page} / {pages}", "[#counter(page).display() \\/ #counter(page).final().first()]"},
           {"{title}", "[Notes \\#1]"},
           {"{date}", "[today]"},
           {"{Page}", "[\\{Page\\}]"},
           {"{{page}}", "[\\{#counter(page).display()\\}]"},
           {"{", "[\\{]"},
           {"}", "[\\}]"},
           {"Page {page} of {pages}{", "[Page #counter(page).display() of #counter(page).final().first()\\{]"},
           {"", "[]"},
           // Quotes stay as typed (the engine would curl them), the title's too.
           {"\"Draft\" {title} isn't", "[\\\"Draft\\\" Notes \\#1 isn\\'t]"},
       }) {
    EXPECT_EQ(substitute_page_placeholders({c.tmpl}, "Notes #1", "today", 0), c.expected) << c.tmpl;
  }
  // An index past the end of the list gives an empty cell.
  EXPECT_EQ(substitute_page_placeholders({"a"}, "T", "D", 5), "[]");
}

TEST(TypstQuoting, StringLiteral) {
  // A carriage return and line feed together become a single \n escape.
  EXPECT_EQ(typst_string_literal("say \"hi\"\\\r\nnext\tend"), "\"say \\\"hi\\\"\\\\\\nnext\\tend\"");
  EXPECT_EQ(typst_string_literal(""), "\"\"");
  EXPECT_EQ(typst_string_literal("é#$\x01"), "\"é#$\x01\"");
}

TEST(TypstQuoting, MarkupEscapesEveryMarkupCharacter) {
  EXPECT_EQ(escape_typst_markup("x_1 + y"), "x\\_1 \\+ y");
  EXPECT_EQ(escape_typst_markup("#$()*+-./<=>@[\\]_`{}~"),
            "\\#\\$\\(\\)\\*\\+\\-\\.\\/\\<\\=\\>\\@\\[\\\\\\]\\_\\`\\{\\}\\~");
  // Quotes pass through unescaped here, unlike in the placeholder results above, which carry \"
  // and \'.
  EXPECT_EQ(escape_typst_markup("a\r\nb'\"é!"), "a b'\"é!");
}

// The title is one line: each line break of a file name is a blank.
TEST(TypstPreamble, TitleWithQuotesBackslashesAndBreaksStaysOneLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a \"b\" \\ c\r\nd", "a \\\"b\\\" \\\\ c d"},
      {"one\ntwo\rthree", "one two three"},
      {"x\u2028y\u2029z\u0085w", "x y z w"},
  };
  for (const auto& [title, literal] : cases) {
    auto o = default_options();
    o.title = title;
    auto lines = lines_of(build_preamble(o));
    // A raw line break left in the title would raise this count.
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(lines[0], "#set document(title: \"" + literal + "\", date: none)") << literal;
  }
}

TEST(NumberFormat, ShortestFloatAndTwoDecimals) {
  EXPECT_EQ(shortest_float(22), "22");
  EXPECT_EQ(shortest_float(12.5f), "12.5");
  EXPECT_EQ(shortest_float(0.1f), "0.1");
  // The float nearest 33.3 is slightly below it; the digits must be the fewest that read back as
  // the same float.
  EXPECT_EQ(shortest_float(33.3f), "33.3");
  EXPECT_EQ(fixed_two_decimals(-0.0), "-0.00");
  // 0.125 and 0.375 are exact in binary, so both are true ties and go to the even digit: 0.12 and
  // 0.38.
  EXPECT_EQ(fixed_two_decimals(0.125), "0.12");
  EXPECT_EQ(fixed_two_decimals(0.375), "0.38");
  EXPECT_EQ(fixed_two_decimals(1.955 * 5.4), "10.56");
  EXPECT_EQ(fixed_two_decimals(-0.566 * -5.4), "3.06");
}

}  // namespace
}  // namespace vaxel
