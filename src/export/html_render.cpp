#include "export/html_render.h"

#include <cmark-gfm.h>

#include <cmath>
#include <memory>
#include <unordered_set>
#include <vector>

#include "export/code_language.h"
#include "export/html_safety.h"
#include "export/local_image.h"
#include "export/mermaid_info.h"
#include "export/svg_size.h"
#include "files/utf8_text.h"
#include "markdown/markdown_document.h"

namespace vaxel {
namespace {

using markdown::Node;
using markdown::NodeKind;

constexpr std::string_view kDiagramPrefix = "VAXELMERMAID";
constexpr std::string_view kMathPrefix = "VAXELMATH";
constexpr std::string_view kImagePrefix = "VAXELIMAGE";
constexpr std::string_view kCodePrefix = "VAXELCODE";
constexpr std::string_view kPlaceholderEnd = "END";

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

std::string_view mime_for_ext(std::string_view ext) {
  if (ext == "png") return "image/png";
  if (ext == "jpg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  return "image/svg+xml";
}

// Fragments of one kind, in the order of their placeholders.
struct Pieces {
  std::vector<std::string> diagrams, formulas, images, code;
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
    std::string url = "data:";
    url += mime_for_ext(loaded->ext);
    url += ";base64,";
    url += base64_encode(loaded->data);
    cmark_node_set_url(image.raw(), url.c_str());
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
    replace_with_paragraph(block, placeholder(kDiagramPrefix, pieces.diagrams.size()));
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
    markdown::replace_node(math, markdown::new_text_node(math, placeholder(kMathPrefix, pieces.formulas.size())));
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
    markdown::replace_node(image, markdown::new_text_node(image, placeholder(kImagePrefix, pieces.images.size())));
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
    replace_with_paragraph(block, placeholder(kCodePrefix, pieces.code.size()));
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

// Replaces every placeholder of one kind; `wrapped` kinds take their paragraph
// wrapper with them when the writer put one around them.
void substitute(std::string& html, std::string_view prefix, const std::vector<std::string>& fragments,
                bool wrapped) {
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

std::string fill_template(std::string_view title, std::string_view css, std::string_view body) {
  std::string out;
  out.reserve(body.size() + css.size() + 256);
  out += "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + escape_html(title) + "</title>\n<style>\n";
  out += css;
  out += "\n</style>\n</head>\n<body>\n<article class=\"markdown-body\">\n";
  out += body;
  out += "</article>\n</body>\n</html>\n";
  return out;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const unsigned v = (byte(i) << 16) | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> render_html_document(const HtmlRenderInput& input) {
  markdown::Document doc = markdown::parse_markdown(input.markdown, markdown::Syntax::Full);
  Collected nodes = collect(doc.root());
  Pieces pieces;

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

  substitute(body, kMathPrefix, pieces.formulas, false);
  substitute(body, kImagePrefix, pieces.images, false);
  substitute(body, kCodePrefix, pieces.code, true);
  substitute(body, kDiagramPrefix, pieces.diagrams, true);
  return fill_template(input.title, input.css, body);
}

}  // namespace vaxel
