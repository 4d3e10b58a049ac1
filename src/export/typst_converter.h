#pragma once
// Markdown to Typst markup for PDF export. The body leans on the preamble's
// `bq`, `alert` and `fitimg`; pictures (local images, page-rendered diagrams
// and formulas) reach the engine as virtual files collected on the way.
// The conversion never fails: whatever cannot be used degrades to text.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/pdf_export_options.h"
#include "markdown/markdown_document.h"
#include "typeset/typeset_client.h"

namespace vaxel {

struct TypstRenderContext {
  // Virtual files in registration order; the count numbers the next name.
  std::vector<TypesetFile> files;
  std::optional<std::string> baseDir;
  std::map<std::string, std::string> diagrams;
  std::map<std::string, std::string> formulas;
  std::map<std::string, std::string> footnotes;  // label -> converted text
  // Current nesting of block and inline containers being converted.
  int block_depth = 0;
  int inline_depth = 0;
};

// Parse, footnote pre-pass, body.
std::pair<std::string, TypstRenderContext> render_typst_body(std::string_view markdown,
                                                             const PdfExportOptions& options);

std::string render_typst_blocks(TypstRenderContext& context, markdown::Node node);
std::string render_typst_inlines(TypstRenderContext& context, markdown::Node node);

}  // namespace vaxel
