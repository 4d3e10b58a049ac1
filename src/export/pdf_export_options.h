#pragma once
// The page settings and rendered pieces the page sends with every PDF export
// and print. Read-only for the whole pipeline.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bridge/arg_reader.h"

namespace vaxel {

struct PdfExportOptions {
  std::string paper;                 // "letter" in any ASCII case, else A4
  float marginMm = 22;               // clamped to 5-60 when used
  std::vector<std::string> header;   // left, centre, right templates
  std::vector<std::string> footer;
  std::string title;                 // PDF metadata and {title}
  std::string date;                  // {date}, used as given
  std::optional<std::string> baseDir;  // null: unsaved document, no local images
  std::map<std::string, std::string> diagrams;  // trimmed mermaid source -> SVG
  std::map<std::string, std::string> formulas;  // "d:"/"i:" + trimmed TeX -> SVG

  static PdfExportOptions read(RecordReader& r);
};

// The object form goes through PdfExportOptions::read; the array form lists the
// nine fields in order.
template <>
PdfExportOptions read_value<PdfExportOptions>(const Json& j);

}  // namespace vaxel
