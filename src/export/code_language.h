#pragma once
// Reading a code block's info string.
#include <string>
#include <string_view>

namespace vaxel {

// The first word of an info string: leading Unicode white space skipped, up to
// the next white space. Empty for an empty or blank info string.
std::string_view first_info_word(std::string_view info);

// The language name used for highlighting keys and class names: the first word,
// ASCII letters lower-cased, keeping only ASCII letters, digits and "#+-._".
// "F#" gives "f#", "Bash {.numberLines}" gives "bash", "{r}" gives "r".
std::string normalize_code_language(std::string_view info);

}  // namespace vaxel
