#include "export/typst_converter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "export/code_language.h"
#include "export/engine_highlighting.h"
#include "export/html_safety.h"
#include "export/local_image.h"
#include "export/mermaid_info.h"
#include "export/number_format.h"
#include "export/svg_size.h"
#include "export/typst_quoting.h"
#include "files/utf8_text.h"

namespace vaxel {
namespace {

using markdown::Node;
using markdown::NodeKind;

constexpr std::string_view kThematicBreak = "#line(length: 100%, stroke: 0.5pt + luma(190))\n\n";
constexpr std::string_view kUncheckedBox = "\u2610 ";
constexpr std::string_view kCheckedBox = "\u2611 ";
constexpr std::string_view kBulletMarker = "- ";
constexpr std::size_t kMinFence = 3;
constexpr double kPointsPerEx = 5.4;
constexpr float kMinImageRatio = 0.1f;
constexpr float kMaxImageRatio = 4.0f;
// Deeper containers are written as their plain text: the engine gives up on
// (or takes very long over) lists and quotes nested much deeper, and the
// converter's own recursion must stay within a thread's stack.
constexpr int kMaxBlockNesting = 16;
constexpr int kMaxInlineNesting = 48;
// Footnotes inside footnotes deeper than this are written as notes of their own.
constexpr int kMaxFootnoteNesting = 8;
// Marks a footnote reference inside footnote text until the text is written.
// The parser turns NUL into U+FFFD, so no document text can hold one.
constexpr char kFootnoteMark = '\0';
constexpr std::string_view kFootnoteLabelPrefix = "vaxel-fn-";

std::string lit(std::string_view s) { return typst_string_literal(s); }
std::string esc(std::string_view s) { return escape_typst_markup(s); }

std::string trim_trailing_line_feeds(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Every picture the converter would register gets the next ordinal; one
// whose ordinal is in `skipped_pictures` (the engine could not use it on an
// earlier attempt) is not registered, and its node degrades.
bool take_picture_slot(TypstRenderContext& ctx) {
  return !ctx.degradations.skipped_pictures.contains(ctx.picture_ordinals_used++);
}

std::string register_file(TypstRenderContext& ctx, std::string_view prefix, std::string_view ext,
                          std::string bytes) {
  std::string name = std::string(prefix) + std::to_string(ctx.files.size()) + "." + std::string(ext);
  ctx.files.push_back({name, std::move(bytes)});
  ctx.file_ordinals.push_back(ctx.picture_ordinals_used - 1);
  return name;
}

// The engine takes a raw block's language only when it is an identifier
// (a letter or "_", then letters, digits, "_" and "-"); anything else would
// be printed as the code's first line.
bool is_engine_identifier(std::string_view word) {
  if (word.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!letter(word[0])) return false;
  return std::all_of(word.begin() + 1, word.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '-'; });
}

std::size_t longest_backtick_run(std::string_view s) {
  std::size_t longest = 0, run = 0;
  for (char c : s) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::string code_block(TypstRenderContext& ctx, Node node) {
  std::string_view info = node.info();
  if (is_mermaid_info(info) && !ctx.diagrams.empty()) {
    auto it = ctx.diagrams.find(std::string(trim_unicode_space(node.literal())));
    if (it != ctx.diagrams.end() && take_picture_slot(ctx)) {
      std::string name = register_file(ctx, "diag", "svg", normalize_svg_size(it->second));
      return "#fitimg(" + lit(name) + ")\n\n";
    }
  }
  std::string_view language = first_info_word(info);
  std::string code = trim_trailing_line_feeds(std::string(node.literal()));
  if (!is_engine_identifier(language) || ctx.degradations.code_without_language) language = {};
  language = safe_highlight_language(language, code);
  if (!language.empty()) ++ctx.highlighted_blocks;
  // The fence must outlast every backtick run inside the block: otherwise the
  // code would end the raw block and run as markup.
  std::size_t fence_length = std::max(kMinFence, longest_backtick_run(code) + 1);
  std::string fence(fence_length, '`');
  return fence + std::string(language) + "\n" + code + "\n" + fence + "\n\n";
}

std::vector<std::string_view> split_lines(std::string_view content) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t nl = content.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string_view line = content.substr(start, end - start);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string list_block(TypstRenderContext& ctx, Node list) {
  std::string out;
  bool ordered = list.list_ordered();
  long number = list.list_start() == 0 ? 1 : list.list_start();
  for (Node item : markdown::children(list)) {
    std::string body = trim_trailing_line_feeds(render_typst_blocks(ctx, item));
    std::string content;
    if (item.kind() == NodeKind::TaskItem) {
      content = std::string(item.task_checked() ? kCheckedBox : kUncheckedBox) + body;
    } else {
      content = std::move(body);
    }
    std::string marker = ordered ? std::to_string(number++) + ". " : std::string(kBulletMarker);
    std::string indent(marker.size(), ' ');
    std::string text;
    auto lines = split_lines(content);
    if (lines.empty()) {
      std::string bare = marker;
      while (!bare.empty() && bare.back() == ' ') bare.pop_back();
      text = bare + "\n";
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == 0) text += marker + std::string(lines[i]);
      else if (!lines[i].empty()) text += indent + std::string(lines[i]);
      text += '\n';
    }
    out += trim_trailing_line_feeds(std::move(text)) + "\n";
  }
  return out + "\n";
}

std::string table_block(TypstRenderContext& ctx, Node table) {
  int columns = std::max(1, table.table_columns());
  auto alignments = table.table_alignments();
  alignments.resize(static_cast<std::size_t>(columns), markdown::ColumnAlignment::None);
  std::string align;
  for (std::size_t i = 0; i < alignments.size(); ++i) {
    if (i) align += ", ";
    switch (alignments[i]) {
      case markdown::ColumnAlignment::Center: align += "center"; break;
      case markdown::ColumnAlignment::Right: align += "right"; break;
      default: align += "left"; break;
    }
  }
  std::string out = "#table(\n  columns: " + std::to_string(columns) + ",\n  align: (" + align + ",),\n";
  for (Node row : markdown::children(table)) {
    std::string cells;
    for (Node cell : markdown::children(row)) {
      if (!cells.empty()) cells += ", ";
      cells += "[" + render_typst_inlines(ctx, cell) + "]";
    }
    if (row.kind() == NodeKind::TableRow && row.table_row_is_header()) {
      out += "  table.header(" + cells + "),\n";
    } else {
      out += "  " + cells + ",\n";
    }
  }
  return out + ")\n\n";
}

std::string block(TypstRenderContext& ctx, Node node) {
  switch (node.kind()) {
    case NodeKind::Paragraph: return render_typst_inlines(ctx, node) + "\n\n";
    case NodeKind::Heading: {
      int level = std::clamp(node.heading_level(), 1, 6);
      return std::string(static_cast<std::size_t>(level), '=') + " " + render_typst_inlines(ctx, node) + "\n\n";
    }
    case NodeKind::ThematicBreak: return std::string(kThematicBreak);
    case NodeKind::BlockQuote: return "#bq[\n" + render_typst_blocks(ctx, node) + "]\n\n";
    case NodeKind::Alert: {
      auto kind = node.alert_kind();
      auto title = node.alert_title();
      return "#alert(\"" + std::string(markdown::alert_kind_name(kind)) + "\", " +
             lit(title ? *title : markdown::alert_default_title(kind)) + ")[\n" +
             render_typst_blocks(ctx, node) + "]\n\n";
    }
    case NodeKind::CodeBlock: return code_block(ctx, node);
    case NodeKind::List: return list_block(ctx, node);
    case NodeKind::Table: return table_block(ctx, node);
    case NodeKind::HtmlBlock:
    case NodeKind::FootnoteDefinition:
    case NodeKind::Document: return {};
    default: return render_typst_blocks(ctx, node);
  }
}

// A width ratio written as the image's alternative text: a decimal with a
// full stop, 0.1 to 4.
std::optional<float> image_ratio(std::string_view alt) {
  std::string_view s = trim_unicode_space(alt);
  if (s.find('.') == std::string_view::npos) return std::nullopt;
  if (s.starts_with('+')) s.remove_prefix(1);
  float r = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), r);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  if (!(r >= kMinImageRatio && r <= kMaxImageRatio)) return std::nullopt;
  return r;
}

std::string image(TypstRenderContext& ctx, Node node) {
  std::string alt = markdown::text_content(node);
  auto ratio = image_ratio(alt);
  std::string_view url = node.url();
  if (ctx.baseDir) {
    auto loaded = load_local_image(*ctx.baseDir, url);
    if (loaded && take_picture_slot(ctx)) {
      std::string name = register_file(ctx, "img", loaded->ext, std::move(loaded->data));
      std::string out = "#fitimg(" + lit(name);
      if (ratio) out += ", ratio: " + shortest_float(*ratio);
      if (!node.title().empty()) out += ", caption: " + lit(node.title());
      return out + ")";
    }
  }
  ctx.left_out_images.emplace_back(url);
  if (ratio) {
    return "#text(fill: luma(140))[" + esc("[image not found: " + std::string(url) + "]") + "]";
  }
  return render_typst_inlines(ctx, node);
}

// The vertical alignment in ex from an SVG style attribute; 0 when absent.
double vertical_align_ex(std::string_view style) {
  constexpr std::string_view key = "vertical-align:";
  std::size_t start = 0;
  while (start <= style.size()) {
    std::size_t semi = style.find(';', start);
    std::size_t end = semi == std::string_view::npos ? style.size() : semi;
    std::string_view piece = trim_unicode_space(style.substr(start, end - start));
    if (piece.starts_with(key)) {
      if (auto v = parse_ex_length(piece.substr(key.size()))) return *v;
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return 0;
}

std::string formula(TypstRenderContext& ctx, Node node) {
  std::string_view tex = node.math_tex();
  bool display = node.math_display();
  std::string key = (display ? "d:" : "i:") + std::string(trim_unicode_space(tex));
  std::string fallback = "#raw(" + lit(tex) + ")";
  auto it = ctx.formulas.find(key);
  if (it == ctx.formulas.end()) return fallback;
  std::string_view svg = it->second;
  std::size_t head = svg.find('>');
  if (head == std::string_view::npos) return fallback;
  auto length = [&](std::string_view name) -> std::optional<double> {
    auto attr = svg_root_attribute(svg, head, name);
    if (!attr) return std::nullopt;
    auto v = parse_ex_length(*attr);
    if (!v || !(*v > 0)) return std::nullopt;
    return v;
  };
  auto w = length("width");
  auto h = length("height");
  if (!w || !h) return fallback;
  double v = vertical_align_ex(svg_root_attribute(svg, head, "style").value_or(""));
  double width = *w * kPointsPerEx;
  double baseline = v * -kPointsPerEx;
  // A size the engine cannot take (an overflow to infinity) degrades too.
  if (!std::isfinite(width) || !std::isfinite(baseline)) return fallback;
  if (!take_picture_slot(ctx)) return fallback;
  std::string name = register_file(ctx, "math", "svg", normalize_svg_size(svg));
  if (display) {
    return "#block(width: 100%, above: 0.9em, below: 0.9em, align(center, image(" + lit(name) +
           ", width: " + fixed_two_decimals(width) + "pt)))";
  }
  return "#box(baseline: " + fixed_two_decimals(baseline) + "pt, image(" + lit(name) +
         ", width: " + fixed_two_decimals(width) + "pt))";
}

std::string footnote_label_name(std::size_t index) {
  return std::string(kFootnoteLabelPrefix) + std::to_string(index);
}

std::string write_footnote(TypstRenderContext& ctx, std::size_t index);

// Replaces each mark in a footnote's converted text by the footnote it refers to.
std::string resolve_footnote_marks(TypstRenderContext& ctx, std::string_view text) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(kFootnoteMark); at != std::string_view::npos;
       at = text.find(kFootnoteMark, copied)) {
    std::size_t end = text.find(kFootnoteMark, at + 1);
    out.append(text, copied, at - copied);
    out += write_footnote(ctx, std::stoul(std::string(text.substr(at + 1, end - at - 1))));
    copied = end + 1;
  }
  out.append(text, copied);
  return out;
}

// A footnote's text is written in full once, at its first reference, under a
// label; every later reference points at that label and shows the same
// number. So a footnote costs its own length once, however often or however
// deeply it is referenced. A note nested deeper than the bound is referred to
// by its label too, and written after the outermost note as a note of its own.
std::string write_footnote(TypstRenderContext& ctx, std::size_t index) {
  FootnoteEntry& note = ctx.footnote_entries[index];
  const std::string label = footnote_label_name(index);
  if (note.written) return "#footnote(<" + label + ">)";
  note.written = true;
  if (ctx.footnote_depth >= kMaxFootnoteNesting) {
    ctx.deferred_footnotes.push_back(index);
    return "#footnote(<" + label + ">)";
  }
  ++ctx.footnote_depth;
  std::string text = resolve_footnote_marks(ctx, ctx.footnote_entries[index].text);
  --ctx.footnote_depth;
  return "#footnote[" + text + "] <" + label + ">";
}

std::string footnote_reference(TypstRenderContext& ctx, std::string_view label) {
  auto it = ctx.footnotes.find(std::string(label));
  if (it == ctx.footnotes.end()) return {};
  const std::size_t index = std::stoul(it->second);
  // Inside footnote text (the pre-pass) only a mark is left; it is resolved
  // when that text is written.
  if (ctx.collecting_footnotes) return kFootnoteMark + it->second + kFootnoteMark;
  std::string out = write_footnote(ctx, index);
  // The notes deferred on the way (and those they defer in turn) follow the
  // reference as notes of their own, each nesting from the top again.
  for (std::size_t next = 0; next < ctx.deferred_footnotes.size(); ++next) {
    const std::size_t deferred = ctx.deferred_footnotes[next];
    ++ctx.footnote_depth;
    std::string text = resolve_footnote_marks(ctx, ctx.footnote_entries[deferred].text);
    --ctx.footnote_depth;
    out += "#footnote[" + text + "] <" + footnote_label_name(deferred) + ">";
  }
  ctx.deferred_footnotes.clear();
  return out;
}

std::string inline_node(TypstRenderContext& ctx, Node node) {
  switch (node.kind()) {
    case NodeKind::Text: return esc(node.literal());
    case NodeKind::SoftBreak: return " ";
    case NodeKind::LineBreak: return "\\\n";
    case NodeKind::Code: return "#raw(" + lit(node.literal()) + ")";
    case NodeKind::Emphasis: return "#emph[" + render_typst_inlines(ctx, node) + "]";
    case NodeKind::Strong: return "#strong[" + render_typst_inlines(ctx, node) + "]";
    case NodeKind::Strikethrough: return "#strike[" + render_typst_inlines(ctx, node) + "]";
    case NodeKind::Link: {
      std::string text = render_typst_inlines(ctx, node);
      // An empty target is an error to the engine, and script, file and
      // document targets are dropped as the HTML export drops them: the
      // text stays, without a link.
      if (node.url().empty()) return text;
      if (text.empty()) text = esc(node.url());
      if (is_dangerous_url(node.url())) return text;
      return "#link(" + lit(node.url()) + ")[" + text + "]";
    }
    case NodeKind::Image: return image(ctx, node);
    case NodeKind::FootnoteReference: return footnote_reference(ctx, node.footnote_label());
    case NodeKind::Math: return formula(ctx, node);
    case NodeKind::HtmlInline: return {};
    default: return render_typst_inlines(ctx, node);
  }
}

// Converts every footnote definition once, before the body, so references can
// repeat the text and the definitions' pictures are numbered first.
void collect_footnotes(TypstRenderContext& ctx, Node root) {
  // Labels first, so a definition can refer to one defined after it.
  for (Node node : markdown::descendants(root)) {
    if (node.kind() != NodeKind::FootnoteDefinition) continue;
    std::string label(node.footnote_label());
    if (ctx.footnotes.contains(label)) continue;
    ctx.footnotes[label] = std::to_string(ctx.footnote_entries.size());
    ctx.footnote_entries.push_back({label, {}, false});
  }
  ctx.collecting_footnotes = true;
  for (Node node : markdown::descendants(root)) {
    if (node.kind() != NodeKind::FootnoteDefinition) continue;
    std::string text;
    bool first = true;
    for (Node child : markdown::children(node)) {
      if (!first) text += ' ';
      first = false;
      text += render_typst_inlines(ctx, child);
    }
    ctx.footnote_entries[std::stoul(ctx.footnotes[std::string(node.footnote_label())])].text = std::move(text);
  }
  ctx.collecting_footnotes = false;
}

}  // namespace

std::string render_typst_blocks(TypstRenderContext& ctx, Node node) {
  if (ctx.block_depth >= kMaxBlockNesting) return esc(markdown::text_content(node)) + "\n\n";
  ++ctx.block_depth;
  std::string out;
  for (Node child : markdown::children(node)) out += block(ctx, child);
  --ctx.block_depth;
  return out;
}

std::string render_typst_inlines(TypstRenderContext& ctx, Node node) {
  if (ctx.inline_depth >= kMaxInlineNesting) return esc(markdown::text_content(node));
  ++ctx.inline_depth;
  std::string out;
  for (Node child : markdown::children(node)) out += inline_node(ctx, child);
  --ctx.inline_depth;
  return out;
}

std::pair<std::string, TypstRenderContext> render_typst_body(std::string_view markdown_text,
                                                             const PdfExportOptions& options,
                                                             const TypstDegradations& degradations) {
  TypstRenderContext ctx;
  ctx.degradations = degradations;
  ctx.baseDir = options.baseDir;
  ctx.diagrams = options.diagrams;
  ctx.formulas = options.formulas;
  markdown::Document doc = markdown::parse_markdown(markdown_text, markdown::Syntax::Full);
  collect_footnotes(ctx, doc.root());
  std::string body = render_typst_blocks(ctx, doc.root());
  return {std::move(body), std::move(ctx)};
}

}  // namespace vaxel
