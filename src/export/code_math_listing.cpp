/*
 * Collects the code blocks, formulas and diagrams of a Markdown text, each kind once per distinct
 * content and in document order. The three listings share one shape: parse, walk all nodes, skip
 * what does not qualify, and let a set of seen keys drop repeats. They differ in the syntax they
 * parse with, so the same text can yield different nodes in each.
 */
#include "export/code_math_listing.h"

#include <unordered_set>

#include "export/code_language.h"
#include "export/mermaid_info.h"
#include "files/utf8_text.h"
#include "markdown/markdown_document.h"

namespace vaxel {

using markdown::NodeKind;

std::vector<CodeListing> list_code(std::string_view markdown) {
  const markdown::Document doc = markdown::parse_markdown(markdown, markdown::Syntax::CommonMark);
  std::vector<CodeListing> out;
  std::unordered_set<std::string> seen;
  for (markdown::Node n : markdown::descendants(doc.root())) {
    if (n.kind() != NodeKind::CodeBlock) continue;
    std::string lang = normalize_code_language(n.info());
    if (lang.empty() || is_mermaid_info(n.info())) continue;
    std::string key = lang;
    // A normalised language cannot hold a NUL, so the first one ends it: "c" with code "+x" and
    // "c+" with code "x" stay apart.
    key += '\0';
    key += n.literal();
    if (!seen.insert(std::move(key)).second) continue;
    // The code goes out untrimmed, unlike formulas and diagrams, so blocks differing only in outer
    // white space are both listed.
    out.push_back({std::move(lang), std::string(n.literal())});
  }
  return out;
}

std::vector<MathListing> list_math(std::string_view markdown) {
  const markdown::Document doc = markdown::parse_markdown(markdown, markdown::Syntax::MathOnly);
  std::vector<MathListing> out;
  std::unordered_set<std::string> seen;
  for (markdown::Node n : markdown::descendants(doc.root())) {
    if (n.kind() != NodeKind::Math) continue;
    const std::string_view tex = trim_unicode_space(n.math_tex());
    if (tex.empty()) continue;
    const bool display = n.math_display();
    // The prefix keeps the kinds apart: the same TeX used inline and as display gives two entries.
    if (!seen.insert((display ? "d:" : "i:") + std::string(tex)).second) continue;
    out.push_back({display, std::string(tex)});
  }
  return out;
}

std::vector<std::string> list_diagrams(std::string_view markdown) {
  // Parsed as the exporters parse, so a fence that math or a footnote swallows
  // there is not drawn for nothing here.
  const markdown::Document doc = markdown::parse_markdown(markdown, markdown::Syntax::Full);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (markdown::Node n : markdown::descendants(doc.root())) {
    if (n.kind() != NodeKind::CodeBlock || !is_mermaid_info(n.info())) continue;
    std::string source(trim_unicode_space(n.literal()));
    // The set takes a copy here, since the source itself is moved into the result below.
    if (source.empty() || !seen.insert(source).second) continue;
    out.push_back(std::move(source));
  }
  return out;
}

void to_json(Json& j, const CodeListing& c) { j = Json{{"lang", c.lang}, {"code", c.code}}; }
void to_json(Json& j, const MathListing& m) { j = Json{{"display", m.display}, {"tex", m.tex}}; }

}  // namespace vaxel
