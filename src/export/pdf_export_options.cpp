/*
 * Turns the JSON a page sends for a PDF export or print into PdfExportOptions, from either an
 * object with named fields or an array with values by position. read_value picks the form by the
 * JSON type; both paths fill the same fields and leave the strings as received. Margin limits and
 * paper choice are not applied here.
 */
#include "export/pdf_export_options.h"

namespace vaxel {
namespace {

constexpr std::string_view kRecordName = "struct PdfExportOptions";
constexpr std::size_t kFieldCount = 9;

using StringMap = std::map<std::string, std::string>;

PdfExportOptions read_array_form(const Json& j) {
  // The last three elements may be left out, so 6 to 9 are accepted: an array of 7 sets baseDir
  // and leaves both maps empty. The size test must come first, as the reads of j[0] to j[5] below
  // are unguarded.
  if (j.size() < 6 || j.size() > kFieldCount) {
    throw ValueError("invalid length " + std::to_string(j.size()) + ", expected " +
                     std::string(kRecordName) + " with 9 elements");
  }
  PdfExportOptions o;
  o.paper = read_value<std::string>(j[0]);
  o.marginMm = static_cast<float>(read_value<double>(j[1]));
  o.header = read_value<std::vector<std::string>>(j[2]);
  o.footer = read_value<std::vector<std::string>>(j[3]);
  o.title = read_value<std::string>(j[4]);
  o.date = read_value<std::string>(j[5]);
  if (j.size() > 6 && !j[6].is_null()) o.baseDir = read_value<std::string>(j[6]);
  if (j.size() > 7 && !j[7].is_null()) o.diagrams = read_value<StringMap>(j[7]);
  if (j.size() > 8 && !j[8].is_null()) o.formulas = read_value<StringMap>(j[8]);
  return o;
}

}  // namespace

PdfExportOptions PdfExportOptions::read(RecordReader& r) {
  PdfExportOptions o;
  o.paper = r.field<std::string>("paper");
  o.marginMm = static_cast<float>(r.field<double>("marginMm"));
  o.header = r.field<std::vector<std::string>>("header");
  o.footer = r.field<std::vector<std::string>>("footer");
  o.title = r.field<std::string>("title");
  o.date = r.field<std::string>("date");
  o.baseDir = r.optional_field<std::string>("baseDir");
  // An absent map becomes an empty one, so later code needs no null test; baseDir stays optional
  // because its absence has a meaning.
  o.diagrams = r.optional_field<StringMap>("diagrams").value_or(StringMap{});
  o.formulas = r.optional_field<StringMap>("formulas").value_or(StringMap{});
  return o;
}

template <>
PdfExportOptions read_value<PdfExportOptions>(const Json& j) {
  if (j.is_object()) {
    RecordReader r(j);
    return PdfExportOptions::read(r);
  }
  if (j.is_array()) return read_array_form(j);
  detail::throw_type(j, kRecordName);
}

}  // namespace vaxel
