/*
 * Cuts the language name out of a code block's info string. The normaliser filters the word that
 * first_info_word finds, which in turn steps over whole UTF-8 characters until space_at reports
 * white space.
 */
#include "export/code_language.h"

#include <algorithm>

#include "files/utf8_text.h"

namespace vaxel {
namespace {

// Length of the UTF-8 white-space character at `i`, or 0.
std::size_t space_at(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c < 0x80) return 0;
  // The lead byte gives the length: 0xE3 opens the three bytes E3 80 80 (U+3000), which trim to
  // nothing, so the answer is 3.
  std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
  if (i + len > s.size()) return 0;
  return trim_unicode_space(s.substr(i, len)).empty() ? len : 0;
}

}  // namespace

std::string_view first_info_word(std::string_view info) {
  const std::string_view rest = trim_unicode_space(info);
  std::size_t i = 0;
  while (i < rest.size() && space_at(rest, i) == 0) {
    const auto c = static_cast<unsigned char>(rest[i]);
    i += c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
  }
  // A sequence cut off at the end can carry i past the text: "ab" plus a lone 0xE3 gives 5 for a
  // size of 3.
  return rest.substr(0, std::min(i, rest.size()));
}

std::string normalize_code_language(std::string_view info) {
  std::string out;
  for (char c : first_info_word(info)) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Bytes of non-ASCII characters fail these tests, so a word made only of them gives an empty
    // name.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '#' || c == '+' ||
                      c == '-' || c == '.' || c == '_';
    if (keep) out += c;
  }
  return out;
}

}  // namespace vaxel
