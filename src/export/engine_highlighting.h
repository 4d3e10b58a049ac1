#pragma once
// Which language a code block can be highlighted with by the typesetting
// engine without hanging it.
#include <string_view>

namespace vaxel {

// The language to write for a code block tagged `language` (already a valid
// engine identifier) holding `code`. The engine's JavaScript grammar loops
// forever on some block comments ("x = 1 /* a */", an indented "/* */" line
// after a statement without ";"), also where another grammar embeds it: a
// script element in HTML-like code, a fenced block in Markdown. Such blocks
// are highlighted as TypeScript, whose grammar reads JavaScript alike without
// the fault, or written without highlighting where no such stand-in exists.
// Any other block keeps its language.
std::string_view safe_highlight_language(std::string_view language, std::string_view code);

}  // namespace vaxel
