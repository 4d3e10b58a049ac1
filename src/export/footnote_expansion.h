#pragma once
// How much a document's footnotes multiply when a reader copies each note's
// text to every place that refers to it, as pandoc does.
#include <string>
#include <string_view>


namespace vaxel {

// The most copies of notes, beyond one per reference in the document, that
// references between footnotes may cause.
inline constexpr long kMaxNestedNoteCopies = 200;

// True when footnotes refer to each other in a loop (a copying reader never
// ends), or when the notes they pull into one another would come to more
// than kMaxNestedNoteCopies copies (a chain of notes each citing the next one
// twice doubles at every step).
bool footnotes_multiply_without_bound(std::string_view markdown);

// `markdown` with every footnote reference inside a footnote definition
// escaped, so it reads as its text ("[^label]"). The definitions themselves
// and the references outside them stay.
std::string footnote_references_in_notes_as_text(std::string_view markdown);

}  // namespace vaxel
