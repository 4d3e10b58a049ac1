#pragma once
// The program's own cmark-gfm syntax extensions: dollar math (an inline
// extension on "$") and alerts (a post-processing step that turns marked
// block quotes into alert nodes). Internal to the parser layer.
#include <cmark-gfm-extension_api.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "markdown/markdown_document.h"

namespace vaxel::markdown::detail {

struct MathData {
  bool display = false;
  std::string tex;
};

struct AlertData {
  AlertKind kind = AlertKind::Note;
  std::optional<std::string> title;
};

// Created once per process and never freed; parsers only borrow them.
cmark_syntax_extension* math_extension();
cmark_syntax_extension* alert_extension();
cmark_node_type math_node_type();
cmark_node_type alert_node_type();

const MathData* math_data(cmark_node* node);
const AlertData* alert_data(cmark_node* node);

// One dollar-math span found at `pos` (which holds a "$"): where its TeX lies
// and where the span ends (one past the closing delimiter).
struct MathSpan {
  bool display = false;
  std::size_t tex_begin = 0;
  std::size_t tex_size = 0;
  std::size_t end = 0;
};

// The delimiter rule shared with the page: an opening "$" is followed by a
// non-blank; the first unescaped "$" after it is the only candidate to close,
// and closes when it is preceded by a non-blank and not followed by a digit;
// "$$" opens display math that runs to the next "$$". "\$" is a literal dollar
// (the backslash is handled before this scan sees the text).
std::optional<MathSpan> scan_dollar_math(std::string_view text, std::size_t pos);

}  // namespace vaxel::markdown::detail
