#include "export/typst_quoting.h"

namespace vaxel {
namespace {

// The characters that mean something in Typst markup.
constexpr std::string_view kMarkupSpecials = "#$()*+-./<=>@[\\]_`{}~";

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
  for (char c : text) {
    if (c == '\n') {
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
