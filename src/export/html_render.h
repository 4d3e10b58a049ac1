#pragma once
// One standalone HTML document from a Markdown text: the page's rendered
// pieces (diagram and formula SVGs, highlighted code) put in place, local
// images embedded as data URLs, wrapped in a fixed template with the page's
// stylesheet. Used for HTML export and the version-history preview.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/result.h"

namespace vaxel {

using PieceMap = std::map<std::string, std::string>;

struct HtmlRenderInput {
  std::string_view markdown;
  std::optional<std::string_view> base_dir;  // absent for untitled documents
  std::string_view title;
  std::string_view css;
  const PieceMap* diagrams = nullptr;    // trimmed mermaid source -> SVG
  const PieceMap* formulas = nullptr;    // "d:"/"i:" + trimmed TeX -> SVG
  const PieceMap* highlights = nullptr;  // language, NUL, code -> highlighted HTML
};

inline constexpr std::string_view kHtmlWriterFailed = "an error occurred when formatting an argument";

Result<std::string> render_html_document(const HtmlRenderInput& input);

}  // namespace vaxel
