#include "export/html_render.h"

#include <cmark-gfm.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_set>
#include <vector>

#include "export/code_language.h"
#include "export/html_safety.h"
#include "files/path_guard.h"
#include "export/local_image.h"
#include "export/mermaid_info.h"
#include "export/svg_size.h"
#include "files/utf8_text.h"
#include "markdown/markdown_document.h"

namespace vaxel {
namespace {

using markdown::Node;
using markdown::NodeKind;

constexpr std::string_view kDiagramKind = "MERMAID";
constexpr std::string_view kMathKind = "MATH";
constexpr std::string_view kImageKind = "IMAGE";
constexpr std::string_view kCodeKind = "CODE";
constexpr std::string_view kPlaceholderEnd = "END";
constexpr std::size_t kTokenLetters = 16;

// "VAXEL", a random token and the kind: a document cannot write a placeholder
// it cannot guess, and the token is checked not to occur in the document.
struct Prefixes {
  std::string diagram, math, image, code;
};

Prefixes placeholder_prefixes(std::string_view markdown) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string token;
  do {
    unsigned char random[kTokenLetters];
    if (::getentropy(random, sizeof random) != 0) {
      for (auto& r : random) r = static_cast<unsigned char>(std::rand());
    }
    token = "VAXEL";
    for (unsigned char r : random) token += kAlphabet[r % 26];
  } while (markdown.find(token) != std::string_view::npos);
  return {token + std::string(kDiagramKind), token + std::string(kMathKind), token + std::string(kImageKind),
          token + std::string(kCodeKind)};
}

constexpr double kMinImageRatio = 0.1;
constexpr double kMaxImageRatio = 4.0;

std::string placeholder(std::string_view prefix, std::size_t n) {
  std::string out(prefix);
  out += std::to_string(n);
  out += kPlaceholderEnd;
  return out;
}

const std::string* lookup(const PieceMap* map, const std::string& key) {
  if (!map || map->empty()) return nullptr;
  auto it = map->find(key);
  return it == map->end() ? nullptr : &it->second;
}

// Fragments of one kind, in the order of their placeholders, and what stands
// in for each where the writer put its placeholder inside a tag (an image's
// description is written as its alt attribute): text only, escaped.
struct Pieces {
  Prefixes prefixes;
  std::vector<std::string> diagrams, formulas, images, code;
  std::vector<std::string> formula_texts;
};

// Nodes of interest, collected once in document order. Each pass only frees
// nodes of its own list (and their subtrees, which hold none of the others'
// nodes except math inside a sized image, which the math pass handles first).
struct Collected {
  std::vector<Node> images, code_blocks, maths;
};

Collected collect(Node root) {
  Collected c;
  for (Node n : markdown::descendants(root)) {
    switch (n.kind()) {
      case NodeKind::Image: c.images.push_back(n); break;
      case NodeKind::CodeBlock: c.code_blocks.push_back(n); break;
      case NodeKind::Math: c.maths.push_back(n); break;
      default: break;
    }
  }
  return c;
}

void replace_with_paragraph(Node node, const std::string& text) {
  cmark_node* para = markdown::new_node_like(node, CMARK_NODE_PARAGRAPH);
  cmark_node_append_child(para, markdown::new_text_node(node, text));
  markdown::replace_node(node, para);
}

// Returns the images whose URL is now a data URL of ours.
std::unordered_set<cmark_node*> embed_images(const std::vector<Node>& images, std::string_view base_dir) {
  std::unordered_set<cmark_node*> embedded;
  for (Node image : images) {
    auto loaded = load_local_image(base_dir, image.url());
    if (!loaded) continue;
    cmark_node_set_url(image.raw(), image_data_url(*loaded).c_str());
    embedded.insert(image.raw());
  }
  return embedded;
}

void place_diagrams(std::vector<Node>& code_blocks, const PieceMap* diagrams, Pieces& pieces) {
  for (Node& block : code_blocks) {
    if (!is_mermaid_info(block.info())) continue;
    const std::string key(trim_unicode_space(block.literal()));
    const std::string* svg = lookup(diagrams, key);
    if (!svg || !is_safe_html_fragment(*svg)) continue;
    replace_with_paragraph(block, placeholder(pieces.prefixes.diagram, pieces.diagrams.size()));
    pieces.diagrams.push_back("<figure class=\"diagram\">" + normalize_svg_size(*svg) + "</figure>");
    block = Node{};
  }
}

void place_formulas(const std::vector<Node>& maths, const PieceMap* formulas, Pieces& pieces) {
  for (Node math : maths) {
    const bool display = math.math_display();
    const std::string key = (display ? "d:" : "i:") + std::string(trim_unicode_space(math.math_tex()));
    const std::string* svg = lookup(formulas, key);
    if (!svg || !is_safe_html_fragment(*svg)) continue;
    pieces.formula_texts.push_back(escape_html(math.math_tex()));
    markdown::replace_node(math, markdown::new_text_node(math, placeholder(pieces.prefixes.math, pieces.formulas.size())));
    pieces.formulas.push_back(std::string("<span class=\"") + (display ? "math math-display" : "math math-inline") +
                              "\">" + *svg + "</span>");
  }
}

std::optional<double> image_ratio(std::string_view description) {
  const std::string_view trimmed = trim_unicode_space(description);
  if (trimmed.find('.') == std::string_view::npos) return std::nullopt;
  const auto r = parse_decimal(trimmed);
  if (!r || *r < kMinImageRatio || *r > kMaxImageRatio) return std::nullopt;
  return r;
}

void place_sized_images(const std::vector<Node>& images, const std::unordered_set<cmark_node*>& embedded,
                        Pieces& pieces) {
  // An image's description may hold another image; replacing the outer one frees it.
  std::unordered_set<cmark_node*> freed;
  for (Node image : images) {
    if (freed.count(image.raw())) continue;
    const auto ratio = image_ratio(markdown::text_content(image));
    if (!ratio) continue;
    const long percent = std::min(100L, std::lround(*ratio * 100.0));
    // The writer drops script and document URLs in its safe mode; so does this
    // fragment, except for the images embedded above (an SVG in an img element
    // runs no script).
    const bool keep = embedded.count(image.raw()) || !is_dangerous_url(image.url());
    const std::string_view url = keep ? image.url() : std::string_view{};
    std::string fragment = "<img src=\"" + escape_html(url) + "\" alt=\"\"";
    if (!image.title().empty()) fragment += " title=\"" + escape_html(image.title()) + "\"";
    fragment += " style=\"max-width: " + std::to_string(percent) + "%;\">";
    for (Node inner : markdown::descendants(image)) freed.insert(inner.raw());
    markdown::replace_node(image, markdown::new_text_node(image, placeholder(pieces.prefixes.image, pieces.images.size())));
    pieces.images.push_back(std::move(fragment));
  }
}

void place_highlights(const std::vector<Node>& code_blocks, const PieceMap* highlights, Pieces& pieces) {
  for (Node block : code_blocks) {
    if (!block || is_mermaid_info(block.info())) continue;
    const std::string lang = normalize_code_language(block.info());
    std::string key = lang;
    key += '\0';
    key += block.literal();
    const std::string* html = lookup(highlights, key);
    if (!html || !is_plain_highlight(*html)) continue;
    replace_with_paragraph(block, placeholder(pieces.prefixes.code, pieces.code.size()));
    pieces.code.push_back("<pre><code class=\"language-" + lang + "\">" + *html + "</code></pre>");
  }
}

// The writer knows neither alerts nor formulas: give them its custom node
// kinds, whose enter and exit markup it writes as given.
void prepare_for_writer(Node root) {
  for (Node n : markdown::descendants(root)) {
    switch (n.kind()) {
      case NodeKind::Alert: {
        const auto kind = n.alert_kind();
        const std::string title(n.alert_title().value_or(markdown::alert_default_title(kind)));
        const std::string enter = "<div class=\"markdown-alert markdown-alert-" +
                                  std::string(markdown::alert_kind_name(kind)) +
                                  "\">\n<p class=\"markdown-alert-title\">" + escape_html(title) + "</p>";
        cmark_node* block = markdown::new_node_like(n, CMARK_NODE_CUSTOM_BLOCK);
        cmark_node_set_on_enter(block, enter.c_str());
        cmark_node_set_on_exit(block, "</div>");
        while (cmark_node* child = cmark_node_first_child(n.raw())) cmark_node_append_child(block, child);
        markdown::replace_node(n, block);
        break;
      }
      case NodeKind::Math: {
        cmark_node* span = markdown::new_node_like(n, CMARK_NODE_CUSTOM_INLINE);
        cmark_node_set_on_enter(span, n.math_display() ? "<span class=\"math math-display\">"
                                                       : "<span class=\"math math-inline\">");
        cmark_node_set_on_exit(span, "</span>");
        cmark_node_append_child(span, markdown::new_text_node(n, n.math_tex()));
        markdown::replace_node(n, span);
        break;
      }
      default:
        break;
    }
  }
}

// Whether `at` lies inside a tag of the writer's output. The writer escapes
// "<" and ">" in text and attribute values, so the last of them before `at`
// tells.
bool inside_tag(const std::string& html, std::size_t at) {
  const std::size_t open = html.rfind('<', at);
  if (open == std::string::npos) return false;
  const std::size_t close = html.rfind('>', at);
  return close == std::string::npos || close < open;
}

// Replaces every placeholder of one kind; `wrapped` kinds take their paragraph
// wrapper with them when the writer put one around them. Inside a tag a
// placeholder becomes `in_tag[n]` (escaped text), or nothing.
void substitute(std::string& html, std::string_view prefix, const std::vector<std::string>& fragments,
                bool wrapped, const std::vector<std::string>& in_tag = {}) {
  if (fragments.empty()) return;
  std::string out;
  out.reserve(html.size());
  std::size_t copied = 0;
  for (std::size_t at = html.find(prefix); at != std::string::npos; at = html.find(prefix, at + 1)) {
    std::size_t digits = at + prefix.size();
    std::size_t end = digits;
    while (end < html.size() && html[end] >= '0' && html[end] <= '9') ++end;
    if (end == digits || end - digits > 18 || html.compare(end, kPlaceholderEnd.size(), kPlaceholderEnd) != 0)
      continue;
    const std::size_t n = std::stoull(html.substr(digits, end - digits));
    if (n >= fragments.size()) continue;
    std::size_t begin = at;
    end += kPlaceholderEnd.size();
    if (inside_tag(html, at)) {
      out.append(html, copied, begin - copied);
      if (n < in_tag.size()) out += in_tag[n];
      copied = end;
      at = end - 1;
      continue;
    }
    if (wrapped && begin >= copied + 3 && html.compare(begin - 3, 3, "<p>") == 0 &&
        html.compare(end, 4, "</p>") == 0) {
      begin -= 3;
      end += 4;
    }
    out.append(html, copied, begin - copied);
    out += fragments[n];
    copied = end;
    at = end - 1;
  }
  out.append(html, copied, std::string::npos);
  html = std::move(out);
}

// The style sheet unchanged, except that it cannot end its style element:
// "</style" becomes "<\/style", which CSS reads the same inside strings and
// comments, the only places it can stand in valid CSS.
std::string css_for_style_element(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size(); ++i) {
    if (css[i] == '<' && i + 1 < css.size() && css[i + 1] == '/' &&
        ascii_lower(css.substr(i + 2, 5)) == "style") {
      out += "<\\/";
      ++i;
      continue;
    }
    out += css[i];
  }
  return out;
}

std::string fill_template(std::string_view title, std::string_view css, std::string_view body) {
  std::string out;
  out.reserve(body.size() + css.size() + 256);
  out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + escape_html(title) + "</title>\n<style>\n";
  out += css_for_style_element(css);
  out += "\n</style>\n</head>\n<body>\n<article class=\"markdown-body\">\n";
  out += body;
  out += "</article>\n</body>\n</html>\n";
  return out;
}

}  // namespace

Result<std::string> render_html_document(const HtmlRenderInput& input) {
  markdown::Document doc = markdown::parse_markdown(input.markdown, markdown::Syntax::Full);
  Collected nodes = collect(doc.root());
  Pieces pieces;
  pieces.prefixes = placeholder_prefixes(input.markdown);

  std::unordered_set<cmark_node*> embedded;
  if (input.base_dir) embedded = embed_images(nodes.images, *input.base_dir);
  place_diagrams(nodes.code_blocks, input.diagrams, pieces);
  place_formulas(nodes.maths, input.formulas, pieces);
  place_sized_images(nodes.images, embedded, pieces);
  place_highlights(nodes.code_blocks, input.highlights, pieces);
  prepare_for_writer(doc.root());

  std::unique_ptr<char, void (*)(void*)> written(cmark_render_html(doc.root().raw(), CMARK_OPT_DEFAULT, nullptr),
                                                 std::free);
  if (!written) return fail(std::string(kHtmlWriterFailed));
  std::string body(written.get());

  substitute(body, pieces.prefixes.math, pieces.formulas, false, pieces.formula_texts);
  substitute(body, pieces.prefixes.image, pieces.images, false);
  substitute(body, pieces.prefixes.code, pieces.code, true);
  substitute(body, pieces.prefixes.diagram, pieces.diagrams, true);
  return fill_template(input.title, input.css, body);
}

}  // namespace vaxel
