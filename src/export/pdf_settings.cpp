/*
 * Loads, cleans and saves the PDF page settings as a small JSON file in the config folder. Loading
 * parses the text strictly and falls back to the defaults when the file is absent or unusable;
 * saving writes a temporary file and renames it over the real one. Both pass the settings through
 * normalize_pdf_settings, so callers get a known paper name, a margin from 5 to 60 and three parts
 * each for header and footer.
 */
#include "export/pdf_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "export/number_format.h"
#include "files/utf8_text.h"
#include "platform/app_folders.h"
#include "platform/file_write.h"
#include "platform/system_error.h"

namespace vaxel {
namespace {

constexpr std::string_view kFileName = "pdf-settings.json";
constexpr std::string_view kTempFileName = "pdf-settings.json.tmp";
constexpr std::string_view kRecordName = "struct PdfSettings";
constexpr float kDefaultMarginMm = 22;
constexpr float kMinMarginMm = 5;
constexpr float kMaxMarginMm = 60;
constexpr std::size_t kTemplateParts = 3;
constexpr std::size_t kMaxTemplateChars = 200;

// Converting a finite double beyond the float range is undefined in C++, so such a value becomes
// an infinity of the same sign. A margin of 1e39 thus turns into infinity here and into 22 in
// usable_margin_mm.
float to_float(double d) {
  if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) {
    return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(d);
}

// Keeps UTF-8 text free of C0 and C1 controls and at most 200 characters long.
std::string clean_template(std::string_view s) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size() && chars < kMaxTemplateChars;) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the sequence length; a stray continuation byte (0x80 to 0xBF)
    // counts as one character of one byte.
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    // A sequence cut off at the end of the text is shortened to what is there. This also makes s[i
    // + 1] below valid, since len is 2 only when a second byte exists.
    len = std::min(len, s.size() - i);
    bool c0 = b < 0x20 || b == 0x7F;
    // C1 controls are U+0080 to U+009F, in UTF-8 C2 80 to C2 9F; C2 A0, the no-break space, is
    // kept. Dropped controls do not count towards the 200 characters.
    bool c1 = len == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F;
    if (!c0 && !c1) {
      out.append(s.substr(i, len));
      ++chars;
    }
    i += len;
  }
  return out;
}

std::vector<std::string> clean_parts(std::vector<std::string> parts) {
  // Missing parts become empty and extra ones are cut: one part gives three, five give the first
  // three.
  parts.resize(kTemplateParts);
  for (auto& p : parts) p = clean_template(p);
  return parts;
}

std::string json_string(const std::string& s) {
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
  // handler would throw.
  return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The margin as the JSON number form of the file and the answers: 22.0, 12.5.
std::string margin_text(float mm) {
  std::string s = shortest_float(mm);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Rejects a key given twice in one object, which the JSON library would let
// the later one win silently.
struct DuplicateKeyCheck {
  // One key list per object still open, innermost last, so the same key in a nested object and its
  // parent is no duplicate.
  std::vector<std::vector<std::string>> open_objects;
  bool duplicate = false;

  bool operator()(int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        auto& keys = open_objects.back();
        const auto& key = parsed.get_ref<const std::string&>();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) duplicate = true;
        keys.push_back(key);
        break;
      }
      default: break;
    }
    // Returning true keeps the value in the tree; the verdict is left in `duplicate` for the
    // caller to test after parsing.
    return true;
  }
};

}  // namespace

PdfSettings PdfSettings::read(RecordReader& r) {
  PdfSettings s;
  s.paper = r.field<std::string>("paper");
  s.marginMm = to_float(r.field<double>("marginMm"));
  s.header = r.field<std::vector<std::string>>("header");
  s.footer = r.field<std::vector<std::string>>("footer");
  return s;
}

template <>
PdfSettings read_value<PdfSettings>(const Json& j) {
  if (j.is_object()) {
    RecordReader r(j);
    return PdfSettings::read(r);
  }
  if (!j.is_array()) detail::throw_type(j, kRecordName);
  if (j.size() != 4) {
    throw ValueError("invalid length " + std::to_string(j.size()) + ", expected " +
                     std::string(kRecordName) + " with 4 elements");
  }
  PdfSettings s;
  s.paper = read_value<std::string>(j[0]);
  s.marginMm = to_float(read_value<double>(j[1]));
  s.header = read_value<std::vector<std::string>>(j[2]);
  s.footer = read_value<std::vector<std::string>>(j[3]);
  return s;
}

void to_json(Json& j, const PdfSettings& s) {
  j = Json::object();
  j["paper"] = s.paper;
  // Parsed from the shortest 32-bit form so the JSON library prints 12.3, not
  // the float's exact double expansion.
  j["marginMm"] = std::stod(margin_text(s.marginMm));
  j["header"] = s.header;
  j["footer"] = s.footer;
}

bool is_letter_paper(std::string_view paper) { return ascii_iequals(paper, "letter"); }

float usable_margin_mm(float mm) {
  // This test has to precede the clamp, which would pass NaN through and turn infinity into 60.
  // Finite values go to the nearest limit: 2 gives 5, 80 gives 60.
  if (!std::isfinite(mm)) return kDefaultMarginMm;
  return std::clamp(mm, kMinMarginMm, kMaxMarginMm);
}

PdfSettings default_pdf_settings() {
  return PdfSettings{"a4", kDefaultMarginMm, {"", "", "{title}"}, {"", "{page} / {pages}", ""}};
}

// Anything but "letter" in some ASCII case becomes "a4". Running this on its own result changes
// nothing, so saved settings load back the same.
PdfSettings normalize_pdf_settings(PdfSettings s) {
  s.paper = is_letter_paper(s.paper) ? "letter" : "a4";
  s.marginMm = usable_margin_mm(s.marginMm);
  s.header = clean_parts(std::move(s.header));
  s.footer = clean_parts(std::move(s.footer));
  return s;
}

Result<std::string> pdf_settings_path() {
  auto folder = config_folder();
  if (!folder) return folder.failure();
  return (std::filesystem::path(*folder) / kFileName).string();
}

// Written by hand to fix the key order, the two-space indent and the margin's form: 22 is stored
// as 22.0. The text ends without a line feed.
std::string serialize_pdf_settings(const PdfSettings& s) {
  auto list = [](const std::vector<std::string>& parts) {
    std::string out = "[";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out += (i ? ",\n    " : "\n    ") + json_string(parts[i]);
    }
    out += parts.empty() ? "]" : "\n  ]";
    return out;
  };
  return "{\n  \"paper\": " + json_string(s.paper) + ",\n  \"marginMm\": " + margin_text(s.marginMm) +
         ",\n  \"header\": " + list(s.header) + ",\n  \"footer\": " + list(s.footer) + "\n}";
}

std::optional<PdfSettings> parse_pdf_settings(std::string_view text) {
  // The JSON library would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  DuplicateKeyCheck check;
  // The check goes in by reference because the parser takes its callback by value: a copy would
  // record the duplicate and `check` would never show it. With exceptions off, a syntax error
  // yields a discarded value instead.
  Json j = Json::parse(text, std::ref(check), /*allow_exceptions=*/false);
  if (j.is_discarded() || check.duplicate) return std::nullopt;
  try {
    return read_value<PdfSettings>(j);
  } catch (const ValueError&) {
    return std::nullopt;
  }
}

// Fails only when the config folder cannot be determined. An empty file reads as empty text, which
// does not parse, and so gives the defaults too.
Result<PdfSettings> load_pdf_settings() {
  auto path = pdf_settings_path();
  if (!path) return path.failure();
  std::ifstream in(*path, std::ios::binary);
  if (!in) return default_pdf_settings();
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return default_pdf_settings();
  auto parsed = parse_pdf_settings(text.str());
  if (!parsed) return default_pdf_settings();
  return normalize_pdf_settings(std::move(*parsed));
}

Result<PdfSettings> save_pdf_settings(PdfSettings settings) {
  PdfSettings s = normalize_pdf_settings(std::move(settings));
  auto path = pdf_settings_path();
  if (!path) return path.failure();
  std::filesystem::path target(*path);
  std::string folder = target.parent_path().string();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(folder + ": " + ec.message());
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and replaces the old settings in one step. If writing it fails, the old file is still whole.
  std::string temp = (target.parent_path() / kTempFileName).string();
  if (auto written = write_whole_file(temp, serialize_pdf_settings(s)); !written) {
    return written.failure();
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    return fail(*path + ": " + system_reason(errno));
  }
  // The caller gets the cleaned settings as stored, which can differ from those it passed in.
  return s;
}

}  // namespace vaxel
