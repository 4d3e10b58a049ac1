#include "export/typst_quoting.h"

namespace vaxel {
namespace {

// The characters that mean something in Typst markup. ";" among them: right
// after an embedded call (#emph[…], #raw(…), a footer's page counter) the
// engine takes it as the end of the call and drops it.
constexpr std::string_view kMarkupSpecials = "#$()*+-./;<=>@[\\]_`{}~";

// Characters other than the line feed that the engine ends a line at: vertical
// tab, form feed, next line (U+0085), line and paragraph separators (U+2028,
// U+2029). In markup they would end a heading or a list item mid-text. Answers
// the length of the one starting at `i`, or 0.
std::size_t engine_line_break_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  if (byte(i) == 0x0B || byte(i) == 0x0C) return 1;
  if (byte(i) == 0xC2 && byte(i + 1) == 0x85) return 2;
  if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9)) return 3;
  return 0;
}

}  // namespace

std::string typst_string_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

std::string escape_typst_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (const std::size_t width = engine_line_break_at(text, i)) {
      out += ' ';
      i += width - 1;
    } else if (c == '\n') {
      out += ' ';
    } else if (c == '\r') {
      continue;
    } else {
      if (kMarkupSpecials.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

}  // namespace vaxel
