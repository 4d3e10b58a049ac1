#include "export/engine_highlighting.h"

#include <algorithm>
#include <array>

#include "files/utf8_text.h"

namespace vaxel {
namespace {

constexpr std::string_view kStandIn = "typescript";
constexpr std::string_view kBlockComment = "/*";
constexpr std::string_view kScriptElement = "<script";

// Tags the engine highlights with its JavaScript grammar.
constexpr std::array<std::string_view, 3> kJavaScriptTags = {"js", "javascript", "htc"};
// Grammars that run the JavaScript one over any block comment they hold:
// QML's own code, Markdown's fenced blocks.
constexpr std::array<std::string_view, 7> kEmbedAnywhereTags = {"qml",   "md",  "markdown", "mdown",
                                                                "markdn", "mkd", "mkdn"};
// Grammars that run it over the contents of script elements.
constexpr std::array<std::string_view, 22> kEmbedInScriptTags = {
    "html", "htm",  "xhtml", "xht",  "shtml", "svelte", "vue",  "erb",  "rhtml", "rails", "jsp",
    "asp",  "aspx", "php",   "php3", "php4",  "php5",   "php7", "phtml", "phps", "phpt",  "tpl"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool contains_ignoring_case(std::string_view text, std::string_view lower_needle) {
  return std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(),
                     [](char x, char y) { return lower(x) == y; }) != text.end();
}

template <std::size_t N>
bool is_one_of(std::string_view language, const std::array<std::string_view, N>& tags) {
  return std::any_of(tags.begin(), tags.end(), [&](std::string_view tag) { return ascii_iequals(language, tag); });
}

}  // namespace

std::string_view safe_highlight_language(std::string_view language, std::string_view code) {
  if (code.find(kBlockComment) == std::string_view::npos) return language;
  if (is_one_of(language, kJavaScriptTags)) return kStandIn;
  if (is_one_of(language, kEmbedAnywhereTags)) return {};
  if (is_one_of(language, kEmbedInScriptTags) && contains_ignoring_case(code, kScriptElement)) return {};
  return language;
}

}  // namespace vaxel
