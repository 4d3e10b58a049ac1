#pragma once
// The default page settings of PDF export and printing, kept in
// "pdf-settings.json" in the configuration folder.
#include <string>
#include <string_view>
#include <vector>

#include "bridge/answer.h"
#include "bridge/arg_reader.h"
#include "bridge/result.h"

namespace vaxel {

struct PdfSettings {
  std::string paper;                // "a4" or "letter"
  float marginMm = 22;              // 5-60
  std::vector<std::string> header;  // left, centre, right
  std::vector<std::string> footer;

  bool operator==(const PdfSettings&) const = default;
  static PdfSettings read(RecordReader& r);
};

// Object form through PdfSettings::read, or an array of exactly four fields.
template <>
PdfSettings read_value<PdfSettings>(const Json& j);

// Compact JSON, marginMm in its shortest 32-bit form (22.0, 12.5).
void to_json(Json& j, const PdfSettings& s);

// "letter" in any ASCII case is US Letter; any other paper is A4.
bool is_letter_paper(std::string_view paper);

// The margin a page is laid out with: 5 to 60 mm, the default 22 mm for a value
// that is not a number.
float usable_margin_mm(float mm);

PdfSettings default_pdf_settings();
PdfSettings normalize_pdf_settings(PdfSettings settings);

Result<std::string> pdf_settings_path();

// The file's text: pretty-printed, two-space indent, no final newline.
std::string serialize_pdf_settings(const PdfSettings& settings);

// A settings file's text read back; nothing when it is not exactly one record.
std::optional<PdfSettings> parse_pdf_settings(std::string_view text);

// Never fails on a bad file: that gives the defaults. Never writes.
Result<PdfSettings> load_pdf_settings();

// Normalises, writes through "pdf-settings.json.tmp" and a rename, answers
// what it stored.
Result<PdfSettings> save_pdf_settings(PdfSettings settings);

}  // namespace vaxel
