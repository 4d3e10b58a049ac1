#pragma once
// PDF export and printing: Markdown to Typst (converter and preamble), the
// engine in the typesetting helper, PDF bytes to a file or to the viewer.
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/result.h"
#include "export/pdf_export_options.h"
#include "export/typst_converter.h"
#include "typeset/typeset_client.h"

namespace vaxel {

// A typeset document and the images it shows as their text instead, by
// their URL in the document, each once, in document order.
struct PdfDocument {
  std::string pdf;
  std::vector<std::string> left_out_images;
};

// The whole pipeline; writes nothing.
Result<PdfDocument> typeset_markdown(TypesetHelper& helper, std::string_view markdown,
                                     const PdfExportOptions& options);

// The PDF bytes alone, with the program's helper or an explicit one
// (benchmarks and tests).
Result<std::string> markdown_to_pdf(std::string_view markdown, const PdfExportOptions& options);
Result<std::string> markdown_to_pdf(TypesetHelper& helper, std::string_view markdown,
                                    const PdfExportOptions& options);

// The generated source of the pipeline: preamble, a line feed, body; and the
// virtual files it refers to.
struct GeneratedTypst {
  std::string source;
  std::vector<TypesetFile> files;
  std::vector<std::size_t> ordinals;  // each file's picture ordinal (see typst_converter.h)
  std::size_t highlighted_blocks = 0;
  std::vector<std::string> left_out_images;
};
GeneratedTypst generate_typst(std::string_view markdown, const PdfExportOptions& options,
                              const TypstDegradations& degradations = {});

// The messages of at most five diagnostics, joined by "; ". No line number:
// the lines are those of generated text the user never sees.
std::string format_typst_diagnostics(const std::vector<TypesetDiagnostic>& diagnostics);

// "vaxel-print-{pid}-{ms}.pdf" in $XDG_RUNTIME_DIR when set, else the temporary folder.
std::string print_file_path(pid_t pid, std::int64_t unix_ms);

// Both answer the images left out (see PdfDocument).
Result<std::vector<std::string>> export_pdf(std::string_view path, std::string_view markdown,
                                            const PdfExportOptions& options);
Result<std::vector<std::string>> print_pdf(std::string_view markdown, const PdfExportOptions& options);

}  // namespace vaxel
