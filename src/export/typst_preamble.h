#pragma once
// The fixed Typst preamble in front of every generated body: document title,
// page set-up with the running header and footer, type, and the helper
// functions `bq`, `alert` and `fitimg` that the body calls.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "export/pdf_export_options.h"

namespace vaxel {

// Lines in the preamble; the body starts two lines after it.
inline constexpr int kPreambleLines = 43;

// The preamble with its five slots filled from the options.
std::string build_preamble(const PdfExportOptions& options);

// The page's header or footer expression: "none" when every template is blank.
std::string typst_header_footer(const std::vector<std::string>& parts, std::string_view title,
                                std::string_view date);

// One cell of the header or footer as Typst content ("[...]"), placeholders
// {page}, {pages}, {title} and {date} expanded.
std::string substitute_page_placeholders(const std::vector<std::string>& parts,
                                         std::string_view title, std::string_view date,
                                         std::size_t index);

// Typst's paper name for the option ("us-letter" or "a4").
std::string typst_paper_name(std::string_view paper);

}  // namespace vaxel
