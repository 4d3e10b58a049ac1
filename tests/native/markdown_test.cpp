/*
 * Parses Markdown under the three syntax settings and compares the resulting trees with expected
 * ones written as short strings. Most cases go through check_cases, which parses the text, has the
 * recursive outline print the tree, and compares the two strings. The remaining tests call the
 * dollar scanner directly, feed in very large or deeply nested input, and parse on two threads at
 * once with different settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "markdown/markdown_document.h"
#include "markdown/syntax_extensions.h"

using namespace vaxel::markdown;

namespace {

// A compact picture of a tree: kind names, the data the exporters read, and
// children in brackets. Text is quoted.
void outline(Node n, std::string& out) {
  // Each case writes only the node's own data; the children follow after the switch. A change to
  // any of these spellings changes the expected strings of every test that contains that kind of
  // node.
  switch (n.kind()) {
    case NodeKind::Document: out += "doc"; break;
    case NodeKind::BlockQuote: out += "quote"; break;
    case NodeKind::Alert:
      out += "alert:" + std::string(alert_kind_name(n.alert_kind()));
      if (auto t = n.alert_title()) out += ":'" + std::string(*t) + "'";
      break;
    case NodeKind::List: out += n.list_ordered() ? "ol" + std::to_string(n.list_start()) : "ul"; break;
    case NodeKind::Item: out += "li"; break;
    case NodeKind::TaskItem: out += n.task_checked() ? "task:x" : "task: "; break;
    case NodeKind::CodeBlock: out += "code:" + std::string(n.info()) + "'" + std::string(n.literal()) + "'"; break;
    case NodeKind::HtmlBlock: out += "htmlblock"; break;
    case NodeKind::Paragraph: out += "p"; break;
    case NodeKind::Heading: out += "h" + std::to_string(n.heading_level()); break;
    case NodeKind::ThematicBreak: out += "hr"; break;
    case NodeKind::FootnoteDefinition: out += "fndef:" + std::string(n.footnote_label()); break;
    case NodeKind::Table: {
      out += "table" + std::to_string(n.table_columns()) + ":";
      // One letter per column, with '-' for a column that sets no alignment, so the separator row
      // |:-|:-:|-:|-| prints as "lcr-".
      for (auto a : n.table_alignments())
        out += a == ColumnAlignment::Left ? 'l' : a == ColumnAlignment::Center ? 'c' : a == ColumnAlignment::Right ? 'r' : '-';
      break;
    }
    case NodeKind::TableRow: out += n.table_row_is_header() ? "thead" : "tr"; break;
    case NodeKind::TableCell: out += "td"; break;
    case NodeKind::Text: out += "'" + std::string(n.literal()) + "'"; break;
    case NodeKind::SoftBreak: out += "sb"; break;
    case NodeKind::LineBreak: out += "br"; break;
    case NodeKind::Code: out += "`" + std::string(n.literal()) + "`"; break;
    case NodeKind::HtmlInline: out += "html"; break;
    case NodeKind::Emphasis: out += "em"; break;
    case NodeKind::Strong: out += "strong"; break;
    case NodeKind::Strikethrough: out += "del"; break;
    case NodeKind::Link: out += "a:" + std::string(n.url()); break;
    case NodeKind::Image: out += "img:" + std::string(n.url()) + ":" + std::string(n.title()); break;
    case NodeKind::FootnoteReference: out += "fnref:" + std::string(n.footnote_label()); break;
    // Display math opens with "$$" but closes with a single "$" in the picture, so "$$y$$" is
    // expected as "$$y$". The TeX is printed with its inner spaces and line breaks.
    case NodeKind::Math: out += (n.math_display() ? "$$" : "$") + std::string(n.math_tex()) + "$"; break;
    case NodeKind::OtherBlock: out += "?block"; break;
    case NodeKind::OtherInline: out += "?inline"; break;
  }
  // A leaf gets no brackets, which is why an alert without a body reads "alert:tip" and not
  // "alert:tip[]".
  if (!n.first_child()) return;
  out += "[";
  bool first = true;
  for (Node c : children(n)) {
    if (!first) out += " ";
    first = false;
    outline(c, out);
  }
  out += "]";
}

// The picture is built as an owned string while the document is still alive, so callers never hold
// a node after its document is gone.
std::string outline(std::string_view md, Syntax syntax = Syntax::Full) {
  Document doc = parse_markdown(md, syntax);
  std::string out;
  outline(doc.root(), out);
  return out;
}

struct Case {
  const char* markdown;
  const char* expected;
};

// EXPECT_EQ does not stop the loop, so one run reports every failing case, each with its Markdown
// source.
void check_cases(const std::vector<Case>& cases, Syntax syntax) {
  for (const auto& c : cases) EXPECT_EQ(outline(c.markdown, syntax), c.expected) << "markdown: " << c.markdown;
}

// A "$" followed by a space cannot open and one preceded by a space cannot close, so "$x $y$"
// leaves "$x " as text and makes only y math. A digit right after the closing "$" also rules it
// out, as in "$x$5", which keeps prices as text. An escaped dollar neither opens nor closes, and
// an unclosed "$$" does not fall back to single-dollar math.
TEST(Markdown, DollarMathFollowsTheDelimiterRule) {
  check_cases(
      {
          {"$a_1 + b_2$", "doc[p[$a_1 + b_2$]]"},
          {"$a*1 + b*2$", "doc[p[$a*1 + b*2$]]"},
          {"Prices $5 and $10.", "doc[p['Prices $5 and $10.']]"},
          {"$ a$ and $a $", "doc[p['$ a$ and $a $']]"},
          {"$x$5", "doc[p['$x$5']]"},
          {"\\$x$", "doc[p['$x$']]"},
          {"$a\\$b$", "doc[p[$a\\$b$]]"},
          {"$$ x^2 $$", "doc[p[$$ x^2 $]]"},
          {"$$\nx_1\n$$", "doc[p[$$\nx_1\n$]]"},
          {"$$x$ and more", "doc[p['$$x$ and more']]"},
          {"a $x$ b $$y$$ c", "doc[p['a ' $x$ ' b ' $$y$ ' c']]"},
          {"`$x$` and *$y$*", "doc[p[`$x$` ' and ' em[$y$]]]"},
          {"$x $y$", "doc[p['$x ' $y$]]"},
      },
      Syntax::Full);
}

// MathOnly reads dollars but leaves strikethrough, bare web addresses and task boxes as text.
// Under CommonMark the dollars are plain text too, so in "$a*1 + b*2$" the stars pair up and split
// it into "$a", an emphasised "1 + b" and "2$".
TEST(Markdown, MathOnlyAndCommonMarkConfigurations) {
  check_cases(
      {
          {"$a_1$ ~~no~~ www.example.org", "doc[p[$a_1$ ' ~~no~~ www.example.org']]"},
          {"- [x] a\n", "doc[ul[li[p['[x] a']]]]"},
      },
      Syntax::MathOnly);
  check_cases(
      {
          {"$a*1 + b*2$", "doc[p['$a' em['1 + b'] '2$']]"},
          {"> [!NOTE]\n> x", "doc[quote[p['[!NOTE]' sb 'x']]]"},
          {"```py\ncode\n```", "doc[code:py'code\n']"},
      },
      Syntax::CommonMark);
}

// The marker must open the quote's first line and name a known kind, in any letter case. Text
// after a space becomes the title with its markup dropped, so "Careful *now*" gives "Careful now",
// while trailing spaces give no title. A near miss such as "[!NOTES]" or "[!NOTE]x" stays an
// ordinary quote with the marker as text.
TEST(Markdown, AlertsAreMarkedBlockQuotes) {
  check_cases(
      {
          {"> [!NOTE]\n> body", "doc[alert:note[p['body']]]"},
          {"> [!warning] Careful *now*\n> body", "doc[alert:warning:'Careful now'[p['body']]]"},
          {"> [!Tip]\n", "doc[alert:tip]"},
          {"> [!CAUTION]\n>\n> para one\n>\n> para two",
           "doc[alert:caution[p['para one'] p['para two']]]"},
          {"> [!IMPORTANT]   \n> - a", "doc[alert:important[ul[li[p['a']]]]]"},
          {"> [!NOTES]\n> x", "doc[quote[p['[!NOTES]' sb 'x']]]"},
          {"> [!NOTE]x\n> y", "doc[quote[p['[!NOTE]x' sb 'y']]]"},
          {"> text [!NOTE]", "doc[quote[p['text [!NOTE]']]]"},
          {"- > [!NOTE]\n  > in a list", "doc[ul[li[alert:note[p['in a list']]]]]"},
          {"> > [!TIP]\n> > nested", "doc[quote[alert:tip[p['nested']]]]"},
      },
      Syntax::Full);
}

// Footnote labels match without regard to case, and a reference prints the label of its
// definition: "[^Note]" comes out as "fnref:note". When a label is defined twice the later
// definition wins and the earlier one leaves no node. A reference with no definition stays text.
TEST(Markdown, GfmExtensionsAndFootnotes) {
  check_cases(
      {
          {"~a~ ~~b~~", "doc[p[del['a'] ' ' del['b']]]"},
          {"see www.example.org", "doc[p['see ' a:http://www.example.org['www.example.org']]]"},
          {"- [ ] a\n- [x] b", "doc[ul[task: [p['a']] task:x[p['b']]]]"},
          {"|a|b|c|d|\n|:-|:-:|-:|-|\n|1|2|3|4|",
           "doc[table4:lcr-[thead[td['a'] td['b'] td['c'] td['d']] tr[td['1'] td['2'] td['3'] td['4']]]]"},
          {"x[^Note]\n\n[^note]: text", "doc[p['x' fnref:note] fndef:note[p['text']]]"},
          {"x[^a]\n\n[^a]: first\n\n[^a]: second", "doc[p['x' fnref:a] fndef:a[p['second']]]"},
          {"x[^a] y[^A]\n\n[^a]: one\n[^A]: two\n", "doc[p['x' fnref:A ' y' fnref:A] fndef:A[p['two']]]"},
          {"x[^none]", "doc[p['x[^none]']]"},
          {"![0.5](a.png \"T\")", "doc[p[img:a.png:T['0.5']]]"},
          {"<div>x</div>\n\na <b>c</b>", "doc[htmlblock p['a ' html 'c' html]]"},
          {"1) a\n2) b", "doc[ol1[li[p['a']] li[p['b']]]]"},
          {"###### six", "doc[h6['six']]"},
      },
      Syntax::Full);
}

TEST(Markdown, ScanDollarMathReportsTheTexSpan) {
  using detail::scan_dollar_math;
  // In "x $ab$ y" the opening dollar is at 2, the TeX takes 3 and 4, and the closing dollar is at
  // 5, so end is 6, one past it.
  auto span = scan_dollar_math("x $ab$ y", 2);
  ASSERT_TRUE(span);
  EXPECT_FALSE(span->display);
  EXPECT_EQ(span->tex_begin, 3u);
  EXPECT_EQ(span->tex_size, 2u);
  EXPECT_EQ(span->end, 6u);
  EXPECT_FALSE(scan_dollar_math("$", 0));
  // Four dollars are two delimiters with nothing between them, and empty math is not a span.
  EXPECT_FALSE(scan_dollar_math("$$$$", 0));
}

TEST(Markdown, HostileInputParses) {
  // The inputs are 5000 nested quotes, 10000 items that each hold an unclosed dollar, a run of
  // 100000 dollars, and an unclosed "$$" before 200000 letters. Only the root is checked, so the
  // recursive outline never walks these trees.
  std::string deep(5000, '>');
  deep += " x\n";
  std::string items;
  for (int i = 0; i < 10000; ++i) items += "- $" + std::to_string(i) + "\n";
  std::string dollars(100000, '$');
  for (const std::string& md : {deep, items, dollars, std::string("$$") + std::string(200000, 'a')}) {
    Document doc = parse_markdown(md, Syntax::Full);
    EXPECT_TRUE(doc.root());
  }
}

TEST(Markdown, ConcurrentParsesKeepTheirOwnSyntax) {
  // Full and plain parses interleaved on two threads must not disturb each other.
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock; they are read after
  // both joins.
  std::vector<int> failures(2, 0);
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 300; ++i) {
        if (t == 0 && outline("$a*1 + b*2$") != "doc[p[$a*1 + b*2$]]") ++failures[t];
        if (t == 1 && outline("$a*1 + b*2$", Syntax::CommonMark) != "doc[p['$a' em['1 + b'] '2$']]")
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures[0], 0);
  EXPECT_EQ(failures[1], 0);
}

}  // namespace
