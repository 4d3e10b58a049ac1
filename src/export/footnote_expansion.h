#pragma once
// Footnote references made into markers that pandoc's reader keeps as text.
// pandoc copies a note's text to every place that cites it, also into other
// notes, where DOCX and ODT have no place for a note (Word drops it, "See also
// ."), and without end when notes cite each other in a loop. With every
// reference a marker, pandoc parses each note once, from a first paragraph
// that cites each label once, and the export decides where each note goes
// (see pandoc_tree.h).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vaxel {

struct MarkedFootnotes {
  // The text pandoc parses: every footnote reference (outside a definition's
  // own label) replaced by `open`, its number and `close`; when there is one,
  // a first paragraph cites each label once as `open` "n" index `close`
  // followed by the reference.
  std::string markdown;
  std::string open, close;            // private-use characters the document does not hold
  std::vector<std::string> written;   // per reference: the reference as written, "[^label]"
  std::vector<std::size_t> note_of;   // per reference: the index of its label in the first paragraph
  std::size_t labels = 0;             // labels the first paragraph cites
};

// `markdown` unchanged (and no references) when it holds none.
MarkedFootnotes mark_footnote_references(std::string_view markdown);

}  // namespace vaxel
