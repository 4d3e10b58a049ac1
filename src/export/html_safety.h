#pragma once
// The checks that keep page-rendered pieces and document URLs from carrying
// script into exported HTML.
#include <string>
#include <string_view>

namespace vaxel {

// "&" first, then "<", ">" and the double quote; the single quote stays.
std::string escape_html(std::string_view text);

// A deny-list test for diagram and formula SVGs, which a shared document can
// shape. Refuses script and frame elements, script and HTML data URLs (also
// when spelled with character references or split by tabs and line breaks),
// event-handler attributes in tags, and animation elements that target an
// event-handler attribute.
bool is_safe_html_fragment(std::string_view fragment);

// True when every "<" in the fragment starts "</span>" or
// `<span class="hl-…">` (letters, digits and hyphens after "hl-").
bool is_plain_highlight(std::string_view fragment);

// The URLs the HTML writer drops in its safe mode: javascript:, vbscript:,
// file:, and data: other than PNG, GIF, JPEG and WebP images.
bool is_dangerous_url(std::string_view url);

}  // namespace vaxel
