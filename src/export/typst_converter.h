#pragma once
// Markdown to Typst markup for PDF export. The body leans on the preamble's
// `bq`, `alert` and `fitimg`; pictures (local images, page-rendered diagrams
// and formulas) reach the engine as virtual files collected on the way.
// The conversion never fails: whatever cannot be used degrades to text.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/pdf_export_options.h"
#include "markdown/markdown_document.h"
#include "typeset/typeset_client.h"

namespace vaxel {

struct FootnoteEntry {
  std::string label;
  std::string text;  // converted, with marks where it refers to other footnotes
  bool written = false;
};

// What an earlier attempt showed the engine cannot take.
struct TypstDegradations {
  std::set<std::size_t> skipped_pictures;  // picture ordinals written as if missing
  bool code_without_language = false;      // no highlighting in code blocks
};

struct TypstRenderContext {
  // Virtual files in registration order; the count numbers the next name.
  std::vector<TypesetFile> files;
  std::optional<std::string> baseDir;
  std::map<std::string, std::string> diagrams;
  std::map<std::string, std::string> formulas;
  std::map<std::string, std::string> footnotes;  // label -> index into footnote_entries
  std::vector<FootnoteEntry> footnote_entries;
  bool collecting_footnotes = false;
  int footnote_depth = 0;
  // Notes met past the nesting bound: written after the outermost note that
  // led to them, as notes of their own (indexes into footnote_entries).
  std::vector<std::size_t> deferred_footnotes;
  // Pictures (images, diagrams, formulas) in the order the converter meets
  // them: how many it met so far, the ordinal of each registered file, and
  // the ordinals to leave out.
  std::size_t picture_ordinals_used = 0;
  std::vector<std::size_t> file_ordinals;
  TypstDegradations degradations;
  std::size_t highlighted_blocks = 0;  // code blocks written with a language
  // Images written as their text (missing, outside the folder, of no known
  // type, or one the engine could not use), by their URL in the document.
  std::vector<std::string> left_out_images;
  // Current nesting of block and inline containers being converted.
  int block_depth = 0;
  int inline_depth = 0;
};

// Parse, footnote pre-pass, body.
std::pair<std::string, TypstRenderContext> render_typst_body(std::string_view markdown,
                                                             const PdfExportOptions& options,
                                                             const TypstDegradations& degradations = {});

std::string render_typst_blocks(TypstRenderContext& context, markdown::Node node);
std::string render_typst_inlines(TypstRenderContext& context, markdown::Node node);

}  // namespace vaxel
