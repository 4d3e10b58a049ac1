#include "export/footnote_expansion.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "markdown/markdown_document.h"

namespace vaxel {
namespace {

using markdown::Node;
using markdown::NodeKind;

// The parser keeps only the definitions that something refers to, but pandoc
// reads every one (and never ends a loop in an uncited one): a first
// paragraph that cites every label written as a definition makes the parser
// keep them all. Nothing when the text has no definition.
constexpr std::size_t kMaxLabelLength = 999;
constexpr int kProbeLines = 2;

std::string citing_every_label(std::string_view markdown) {
  std::string probe;
  for (std::size_t at = markdown.find("[^"); at != std::string_view::npos; at = markdown.find("[^", at + 2)) {
    const std::size_t close = markdown.find_first_of("[]\n\r", at + 2);
    if (close == std::string_view::npos || markdown[close] != ']' || close - at > kMaxLabelLength) continue;
    if (close + 1 < markdown.size() && markdown[close + 1] == ':') probe.append(markdown, at, close + 1 - at);
  }
  return probe.empty() ? probe : probe + "\n\n";
}

struct ProbedParse {
  markdown::Document doc;
  bool probed;
  // The document's own blocks, after the probe paragraph.
  std::vector<Node> blocks() const {
    std::vector<Node> out;
    for (Node child : markdown::children(doc.root())) out.push_back(child);
    if (probed && !out.empty()) out.erase(out.begin());
    return out;
  }
};

ProbedParse parse_with_every_note(std::string_view markdown) {
  const std::string probe = citing_every_label(markdown);
  return {markdown::parse_markdown(probe + std::string(markdown), markdown::Syntax::Full), !probe.empty()};
}

std::string utf8_of(char32_t c) {
  if (c < 0x10000)
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
  return {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
}

// Two private-use characters the text does not hold; fewer when it holds
// nearly all of them.
std::vector<std::string> unused_markers(std::string_view markdown) {
  std::vector<std::string> found;
  for (auto [first, last] : {std::pair<char32_t, char32_t>{0xE000, 0xF8FF}, {0xF0000, 0xFFFFD}}) {
    for (char32_t c = first; c <= last && found.size() < 2; ++c) {
      std::string utf8 = utf8_of(c);
      if (markdown.find(utf8) == std::string_view::npos) found.push_back(std::move(utf8));
    }
  }
  return found;
}

}  // namespace

MarkedFootnotes mark_footnote_references(std::string_view markdown) {
  MarkedFootnotes out;
  if (markdown.find("[^") == std::string_view::npos) {
    out.markdown = std::string(markdown);
    return out;
  }
  // A byte order mark would land inside the text after the first paragraph.
  if (markdown.starts_with("\xEF\xBB\xBF")) markdown.remove_prefix(3);
  const ProbedParse parse = parse_with_every_note(markdown);
  const int offset = parse.probed ? kProbeLines : 0;
  // The lines (1-based, as the parser counts them) where a definition opens:
  // their first "[^label]" is the definition's own.
  std::vector<bool> opens_note;
  for (Node block : parse.blocks()) {
    for (Node node : markdown::descendants(block)) {
      if (node.kind() != NodeKind::FootnoteDefinition || node.start_line() - offset < 1) continue;
      const auto line = static_cast<std::size_t>(node.start_line() - offset);
      if (opens_note.size() <= line) opens_note.resize(line + 1, false);
      opens_note[line] = true;
    }
  }
  const std::vector<std::string> markers = unused_markers(markdown);
  if (markers.size() < 2) {
    // No marker is free: every reference reads as its text.
    for (std::size_t i = 0; i < markdown.size(); ++i) {
      if (markdown.compare(i, 2, "[^") == 0) out.markdown += '\\';
      out.markdown += markdown[i];
    }
    return out;
  }
  out.open = markers[0];
  out.close = markers[1];
  std::map<std::string, std::size_t, std::less<>> label_index;
  std::vector<std::string_view> cited;
  std::string body;
  body.reserve(markdown.size() + markdown.size() / 16);
  std::size_t line = 1;
  bool label_seen = false;
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    const char c = markdown[i];
    if (c == '[' && i + 1 < markdown.size() && markdown[i + 1] == '^' && backslashes % 2 == 0) {
      const std::size_t close = markdown.find_first_of("[]\n\r", i + 2);
      if (close != std::string_view::npos && markdown[close] == ']' && close > i + 2 && close - i <= kMaxLabelLength) {
        const std::string_view reference = markdown.substr(i, close + 1 - i);
        if (line < opens_note.size() && opens_note[line] && !label_seen) {
          label_seen = true;
          body += reference;
        } else {
          auto [at, added] = label_index.try_emplace(std::string(reference), cited.size());
          if (added) cited.push_back(reference);
          body += out.open + std::to_string(out.written.size()) + out.close;
          out.written.emplace_back(reference);
          out.note_of.push_back(at->second);
        }
        i = close;
        backslashes = 0;
        continue;
      }
    }
    body += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
    // The parser ends a line at LF, CR LF or CR.
    if (c == '\n' || (c == '\r' && (i + 1 >= markdown.size() || markdown[i + 1] != '\n'))) {
      ++line;
      label_seen = false;
    }
  }
  out.labels = cited.size();
  if (cited.empty()) {
    out.markdown = std::move(body);
    return out;
  }
  for (std::size_t n = 0; n < cited.size(); ++n) {
    out.markdown += out.open + "n" + std::to_string(n) + out.close;
    out.markdown += cited[n];
    out.markdown += ' ';
  }
  out.markdown += "\n\n";
  out.markdown += body;
  return out;
}

}  // namespace vaxel
