#include "export/footnote_expansion.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "markdown/markdown_document.h"

namespace vaxel {
namespace {

using markdown::Node;
using markdown::NodeKind;

// Past the limit even as the only note.
constexpr long kUnbounded = kMaxNestedNoteCopies + 2;

struct NoteGraph {
  std::map<std::string, std::vector<std::string>> cites;  // label -> labels its text refers to
  std::map<std::string, long> body_references;            // label -> references outside any note
};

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

NoteGraph note_graph(const ProbedParse& parse) {
  NoteGraph graph;
  for (Node block : parse.blocks()) {
    for (Node node : markdown::descendants(block)) {
      if (node.kind() == NodeKind::FootnoteReference) ++graph.body_references[std::string(node.footnote_label())];
      if (node.kind() != NodeKind::FootnoteDefinition) continue;
      auto& cites = graph.cites[std::string(node.footnote_label())];
      for (Node inner : markdown::descendants(node)) {
        if (inner.kind() != NodeKind::FootnoteReference) continue;
        cites.emplace_back(inner.footnote_label());
        --graph.body_references[cites.back()];
      }
    }
  }
  return graph;
}

// Notes a copying reader writes for one reference to `label`, itself
// included, up to kUnbounded; a loop back to a note being copied is unbounded.
class CopyCounter {
 public:
  explicit CopyCounter(const NoteGraph& graph) : graph_(graph) {}

  long copies(const std::string& label) {
    if (auto known = counted_.find(label); known != counted_.end()) return known->second;
    auto cites = graph_.cites.find(label);
    if (cites == graph_.cites.end()) return 1;
    // Each level of a chain adds a copy: one this deep is past the limit
    // already (and the walk stays within the thread's stack).
    if (open_.size() >= static_cast<std::size_t>(kUnbounded)) return kUnbounded;
    if (!open_.emplace(label, true).second) return kUnbounded;
    long total = 1;
    for (const auto& cited : cites->second) {
      total += copies(cited);
      if (total >= kUnbounded) break;
    }
    open_.erase(label);
    return counted_[label] = std::min(total, kUnbounded);
  }

 private:
  const NoteGraph& graph_;
  std::map<std::string, long> counted_;
  std::map<std::string, bool> open_;
};

}  // namespace

bool footnotes_multiply_without_bound(std::string_view markdown) {
  if (markdown.find("[^") == std::string_view::npos) return false;
  const NoteGraph graph = note_graph(parse_with_every_note(markdown));
  CopyCounter counter(graph);
  long extra = 0;
  // Every note is read once for itself, cited or not (a loop in an uncited
  // note never ends either), and once more for each reference in the text.
  for (const auto& [label, cites] : graph.cites) {
    extra += counter.copies(label) - 1;
    if (extra > kMaxNestedNoteCopies) return true;
  }
  for (const auto& [label, references] : graph.body_references) {
    if (references > 0) extra += references * (counter.copies(label) - 1);
    if (extra > kMaxNestedNoteCopies) return true;
  }
  return false;
}

std::string footnote_references_in_notes_as_text(std::string_view markdown) {
  const ProbedParse parse = parse_with_every_note(markdown);
  const int offset = parse.probed ? kProbeLines : 0;
  // What each line (1-based, as the parser counts them) is to the notes.
  enum LineRole : char { Outside, InNote, OpensNote };
  std::vector<LineRole> roles;
  std::vector<Node> definitions;
  for (Node block : parse.blocks()) {
    for (Node node : markdown::descendants(block))
      if (node.kind() == NodeKind::FootnoteDefinition) definitions.push_back(node);
  }
  for (Node node : definitions) {
    if (node.start_line() - offset < 1) continue;
    const auto first = static_cast<std::size_t>(node.start_line() - offset);
    const auto last = static_cast<std::size_t>(std::max(node.end_line() - offset, node.start_line() - offset));
    if (roles.size() <= std::max(first, last)) roles.resize(std::max(first, last) + 1, Outside);
    for (std::size_t l = first + 1; l <= last; ++l) roles[l] = roles[l] == OpensNote ? OpensNote : InNote;
    roles[first] = OpensNote;
  }
  auto role = [&](int line) { return static_cast<std::size_t>(line) < roles.size() ? roles[line] : Outside; };
  std::string out;
  out.reserve(markdown.size() + markdown.size() / 16);
  int line = 1;
  bool label_seen = false;  // the definition's own "[^label]:" on its first line
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    const char c = markdown[i];
    if (c == '[' && i + 1 < markdown.size() && markdown[i + 1] == '^' && backslashes % 2 == 0 &&
        role(line) != Outside) {
      if (role(line) == OpensNote && !label_seen) label_seen = true;
      else out += '\\';
    }
    out += c;
    backslashes = c == '\\' ? backslashes + 1 : 0;
    // The parser ends a line at LF, CR LF or CR.
    if (c == '\n' || (c == '\r' && (i + 1 >= markdown.size() || markdown[i + 1] != '\n'))) {
      ++line;
      label_seen = false;
    }
  }
  return out;
}

}  // namespace vaxel
