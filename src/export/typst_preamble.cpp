#include "export/typst_preamble.h"

#include <algorithm>
#include <array>

#include "export/number_format.h"
#include "export/pdf_settings.h"
#include "export/typst_quoting.h"
#include "files/utf8_text.h"

namespace vaxel {
namespace {

// Code blocks and tables get a break opportunity every 12 characters of a
// run of 24 or more without a blank (a zero-width space), so a long word,
// URL or code line wraps inside its block or cell instead of running off the
// page. Both rules share a line with their neighbours: the preamble keeps its
// 43 lines, so the body still starts on line 45.
//
// Lines 1 and 2 carry the slots (title; paper, margin, header, footer). The
// document date is switched off so that a PDF carries no creation date.
constexpr std::string_view kPreambleHead[] = {
    "#set document(title: ", ", date: none)\n#set page(paper: \"", "\", margin: ",
    "mm, header: ", ", footer: ", ")\n"};

constexpr std::string_view kPreambleRest =
    R"(#set text(font: ("Open Sans", "Libertinus Serif", "DejaVu Sans Mono"), size: 10.5pt, lang: "en")
#set par(leading: 0.75em, spacing: 1.15em)
#show heading: set block(above: 1.4em, below: 0.7em)
#show heading.where(level: 1): set text(size: 22pt)
#show heading.where(level: 1): it => [#it #v(-0.55em) #line(length: 100%, stroke: 0.6pt + luma(205))]
#show heading.where(level: 2): set text(size: 17pt)
#show heading.where(level: 2): it => [#it #v(-0.55em) #line(length: 100%, stroke: 0.6pt + luma(205))]
#show heading.where(level: 3): set text(size: 14pt)
#show heading.where(level: 4): set text(size: 12pt)
#show heading.where(level: 5): set text(size: 10.5pt)
#show heading.where(level: 6): set text(size: 10.5pt, fill: luma(110))
#show raw: set text(font: ("DejaVu Sans Mono",), size: 8.8pt)
#show raw.where(block: false): it => box(fill: luma(240), inset: (x: 3pt), outset: (y: 3pt), radius: 2pt, it)
#show raw.where(block: true): it => block(width: 100%, fill: luma(246), stroke: 0.5pt + luma(222), radius: 3pt, inset: 9pt, {show regex("[^\\s\\x{200B}]{24,}"): w => w.text.clusters().chunks(12).map(c => c.join()).join(sym.zws); it})
#show link: set text(fill: rgb("#1a5fb4"))
#set table(stroke: 0.5pt + luma(190), inset: 6pt)
#show table.cell.where(y: 0): set text(weight: "bold")
#show table: set block(above: 1em, below: 1em);#show table: it => {show regex("[^\\s\\x{200B}]{24,}"): w => w.text.clusters().chunks(12).map(c => c.join()).join(sym.zws); it}
#set list(indent: 0.4em, body-indent: 0.6em, marker: ([•], [‣], [–]))
#set enum(indent: 0.4em, body-indent: 0.6em)
#let bq(body) = block(width: 100%, inset: (left: 12pt, y: 2pt), stroke: (left: 2.5pt + luma(200)), text(fill: luma(100), body))
#let alert(kind, title, body) = {
  let color = (note: rgb("#0969da"), tip: rgb("#1a7f37"), important: rgb("#8250df"), warning: rgb("#9a6700"), caution: rgb("#cf222e")).at(kind)
  block(width: 100%, breakable: false, inset: (left: 12pt, y: 2pt), stroke: (left: 2.5pt + color), {
    text(fill: color, weight: "bold", title)
    parbreak()
    body
  })
}
#let fitimg(path, ratio: 1.0, caption: none) = layout(size => context {
  let img = image(path)
  let natural = measure(img)
  let w = calc.min(natural.width, size.width) * ratio
  let h = w * (natural.height / natural.width)
  let max-h = page.height * 0.6
  if h > max-h { w = w * (max-h / h) }
  block(breakable: false, width: 100%, align(center, {
    image(path, width: w)
    if caption != none { v(0.3em); text(size: 9pt, fill: luma(110), caption) }
  }))
})
)";

struct Placeholder {
  std::string_view token;
  enum { Page, Pages, Title, Date } kind;
};

constexpr std::array<Placeholder, 4> kPlaceholders = {{
    {"{page}", Placeholder::Page},
    {"{pages}", Placeholder::Pages},
    {"{title}", Placeholder::Title},
    {"{date}", Placeholder::Date},
}};

// A title is one line: a file name may hold line breaks, and the PDF's title
// ends at the first one. Each break (CR LF counted once) becomes a blank.
std::string single_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      out += ' ';
    } else if (text.substr(i).starts_with("\u2028") || text.substr(i).starts_with("\u2029")) {
      out += ' ';
      i += 2;
    } else if (text.substr(i).starts_with("\u0085")) {
      out += ' ';
      i += 1;
    } else {
      out += c;
    }
  }
  return out;
}

// Header and footer text as typed: the engine would set straight quotes as
// curly ones in markup, unless each is escaped.
std::string furniture_text(std::string_view text) {
  std::string out;
  for (char c : escape_typst_markup(text)) {
    if (c == '"' || c == '\'') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string typst_paper_name(std::string_view paper) { return is_letter_paper(paper) ? "us-letter" : "a4"; }

std::string substitute_page_placeholders(const std::vector<std::string>& parts,
                                         std::string_view title, std::string_view date,
                                         std::size_t index) {
  std::string_view t = index < parts.size() ? std::string_view(parts[index]) : std::string_view();
  std::string out = "[";
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t brace = t.find('{', pos);
    if (brace == std::string_view::npos) brace = t.size();
    out += furniture_text(t.substr(pos, brace - pos));
    pos = brace;
    if (pos >= t.size()) break;
    const Placeholder* match = nullptr;
    for (const auto& p : kPlaceholders) {
      if (t.substr(pos).starts_with(p.token)) {
        match = &p;
        break;
      }
    }
    if (!match) {
      out += "\\{";
      pos += 1;
      continue;
    }
    switch (match->kind) {
      case Placeholder::Page: out += "#counter(page).display()"; break;
      case Placeholder::Pages: out += "#counter(page).final().first()"; break;
      case Placeholder::Title: out += furniture_text(title); break;
      case Placeholder::Date: out += furniture_text(date); break;
    }
    pos += match->token.size();
  }
  out += "]";
  return out;
}

std::string typst_header_footer(const std::vector<std::string>& parts, std::string_view title,
                                std::string_view date) {
  if (std::all_of(parts.begin(), parts.end(), [](const std::string& p) { return trim_unicode_space(p).empty(); })) {
    return "none";
  }
  return "context text(size: 8.5pt, fill: luma(110), grid(columns: (1fr, 1fr, 1fr), align: "
         "(left, center, right), " +
         substitute_page_placeholders(parts, title, date, 0) + ", " +
         substitute_page_placeholders(parts, title, date, 1) + ", " +
         substitute_page_placeholders(parts, title, date, 2) + "))";
}

std::string build_preamble(const PdfExportOptions& options) {
  std::string out;
  out.reserve(kPreambleRest.size() + 1024);
  out += kPreambleHead[0];
  out += typst_string_literal(single_line(options.title));
  out += kPreambleHead[1];
  out += typst_paper_name(options.paper);
  out += kPreambleHead[2];
  out += shortest_float(usable_margin_mm(options.marginMm));
  out += kPreambleHead[3];
  out += typst_header_footer(options.header, options.title, options.date);
  out += kPreambleHead[4];
  out += typst_header_footer(options.footer, options.title, options.date);
  out += kPreambleHead[5];
  out += kPreambleRest;
  return out;
}

}  // namespace vaxel
