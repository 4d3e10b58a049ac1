#pragma once
// The checks that keep page-rendered pieces and document URLs from carrying
// script into exported HTML.
#include <string>
#include <string_view>

namespace vaxel {

// "&" first, then "<", ">" and the double quote; the single quote stays.
std::string escape_html(std::string_view text);

// The test for diagram and formula SVGs, which a shared document can shape.
// Tags and attributes are read as the browser's tokenizer reads them (an
// unquoted value may hold a quote). Refuses script, frame, object, base, meta,
// link and form elements; event-handler attributes; URL attributes naming
// script or HTML data (also when spelled with character references or split
// by blanks); style that imports style sheets; and animation elements that
// target an event handler or a link.
bool is_safe_html_fragment(std::string_view fragment);

// True when every "<" in the fragment starts "</span>" or
// `<span class="hl-…">` (letters, digits and hyphens after "hl-").
bool is_plain_highlight(std::string_view fragment);

// The URLs the HTML writer drops in its safe mode: javascript:, vbscript:,
// file:, and data: other than PNG, GIF, JPEG and WebP images.
bool is_dangerous_url(std::string_view url);

}  // namespace vaxel
