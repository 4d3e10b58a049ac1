/*
 * Adds dollar math and alerts to cmark-gfm through its extension callbacks. Math is matched while
 * inlines are parsed: cmark calls match_math at a "$", which scans ahead and builds a node holding
 * the TeX. Alerts are made after parsing, when a walk over the blocks collects the quotes and
 * rewrites those whose first line carries a known marker. Both node kinds keep a C++ object in
 * as.opaque, which the free callback of their extension deletes. extensions() sets up the node
 * types and both extensions on first use, and the getters at the end go through it before they
 * compare types.
 */
#include "markdown/syntax_extensions.h"

#include <cmark-gfm/node.h>

#include <array>
#include <cstring>
#include <vector>

namespace vaxel::markdown::detail {
namespace {

bool is_blank(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// ---- dollar math -----------------------------------------------------------

std::optional<MathSpan> scan_display(std::string_view text, std::size_t pos) {
  // In "$$x$$" at position 0, begin is 2, close is 3, the size is 1 and the end is 5. "$$$$" has
  // nothing between its delimiters and is refused. A backslash has no special meaning here, unlike
  // in scan_inline.
  const std::size_t begin = pos + 2;
  const std::size_t close = text.find("$$", begin);
  if (close == std::string_view::npos || close == begin) return std::nullopt;
  return MathSpan{true, begin, close - begin, close + 2};
}

// Keeps amounts of money as text: no blank may follow the opening dollar, none may stand before
// the closing one, and no digit may follow that. In "$5 and $6" the second dollar has a blank
// before it, so there is no math.
std::optional<MathSpan> scan_inline(std::string_view text, std::size_t pos) {
  const std::size_t begin = pos + 1;
  if (begin >= text.size() || is_blank(static_cast<unsigned char>(text[begin]))) return std::nullopt;
  for (std::size_t i = begin; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // A backslash at the very end moves `i` past the text, which ends the loop.
      ++i;  // an escaped character never closes
      continue;
    }
    if (c != '$') continue;
    const bool blank_before = is_blank(static_cast<unsigned char>(text[i - 1]));
    const bool digit_after = i + 1 < text.size() && is_digit(static_cast<unsigned char>(text[i + 1]));
    // The first unescaped dollar decides. If it cannot close the span the scan gives up and does
    // not look for a later one.
    if (blank_before || digit_after) return std::nullopt;
    return MathSpan{false, begin, i - begin, i + 1};
  }
  return std::nullopt;
}

// Both stay CMARK_NODE_NONE until extensions() has run.
cmark_node_type g_math_type = CMARK_NODE_NONE;
cmark_node_type g_alert_type = CMARK_NODE_NONE;

// The extension given here is the one whose callbacks cmark uses for the node, including the one
// that frees its opaque data.
cmark_node* new_node(cmark_node_type type, cmark_mem* mem, cmark_syntax_extension* ext) {
  return cmark_node_new_with_mem_and_ext(type, mem, ext);
}

cmark_node* match_math(cmark_syntax_extension* ext, cmark_parser*, cmark_node* parent,
                       unsigned char character, cmark_inline_parser* inline_parser) {
  if (character != '$') return nullptr;
  const cmark_chunk* chunk = cmark_inline_parser_get_chunk(inline_parser);
  const std::string_view text(reinterpret_cast<const char*>(chunk->data),
                              static_cast<std::size_t>(chunk->len));
  const auto pos = static_cast<std::size_t>(cmark_inline_parser_get_offset(inline_parser));
  cmark_mem* mem = cmark_node_mem(parent);

  if (auto span = scan_dollar_math(text, pos)) {
    cmark_node* node = new_node(g_math_type, mem, ext);
    // The node owns this object until free_math deletes it. The TeX is copied because the chunk
    // belongs to the parser, while the node outlives the parse.
    node->as.opaque = new MathData{span->display, std::string(text.substr(span->tex_begin, span->tex_size))};
    // cmark goes on reading at this offset; without the move it would read the formula's source
    // again after the node.
    cmark_inline_parser_set_offset(inline_parser, static_cast<int>(span->end));
    return node;
  }
  if (text.substr(pos, 2) == "$$") {
    // An unclosed "$$" is text; it must not reopen as inline math at its second "$".
    cmark_node* node = new_node(CMARK_NODE_TEXT, mem, nullptr);
    cmark_node_set_literal(node, "$$");
    cmark_inline_parser_set_offset(inline_parser, static_cast<int>(pos + 2));
    return node;
  }
  // Null declines the match, and cmark keeps the dollar as ordinary text.
  return nullptr;
}

// cmark calls this while freeing a node. The object came from new, so it needs delete and not
// cmark's allocator.
void free_math(cmark_syntax_extension*, cmark_mem*, cmark_node* node) {
  delete static_cast<MathData*>(node->as.opaque);
  node->as.opaque = nullptr;
}

const char* math_type_string(cmark_syntax_extension*, cmark_node*) { return "math"; }

// Math is a leaf: its content is the TeX in MathData, and no child node may be added.
int contains_nothing(cmark_syntax_extension*, cmark_node*, cmark_node_type) { return 0; }

// ---- alerts ------------------------------------------------------------------

constexpr std::array<std::pair<std::string_view, AlertKind>, 5> kAlertMarkers{{
    {"note", AlertKind::Note},
    {"tip", AlertKind::Tip},
    {"important", AlertKind::Important},
    {"warning", AlertKind::Warning},
    {"caution", AlertKind::Caution},
}};

// Folds ASCII letters only and does not depend on the locale.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view chunk_view(const cmark_chunk& c) {
  return {reinterpret_cast<const char*>(c.data), static_cast<std::size_t>(c.len)};
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Reads "[!KIND]" at the start of `text`; on success `rest` is what follows it.
std::optional<AlertKind> read_marker(std::string_view text, std::string_view& rest) {
  if (text.substr(0, 2) != "[!") return std::nullopt;
  const std::size_t close = text.find(']', 2);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view word = text.substr(2, close - 2);
  rest = text.substr(close + 1);
  // Only a space, a tab or the end of the text may follow the bracket. "[!note] Mind this" gives
  // Note with " Mind this" as the rest, while "[!note]: x" is no marker. `rest` may have been
  // written even when the answer is empty.
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  for (const auto& [name, kind] : kAlertMarkers)
    if (ascii_iequal(word, name)) return kind;
  return std::nullopt;
}

// Plain text of one inline node and its descendants (for a title).
void append_plain_text(cmark_node* node, std::string& out) {
  // Emphasis, links and images add the text of their children. Raw inline HTML has no children and
  // adds nothing.
  switch (node->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
      out += chunk_view(node->as.literal);
      return;
    case CMARK_NODE_SOFTBREAK:
    case CMARK_NODE_LINEBREAK:
      out += ' ';
      return;
    default:
      break;
  }
  // The math type is known only at run time, so it cannot be a case above.
  if (node->type == g_math_type) {
    out += static_cast<const MathData*>(node->as.opaque)->tex;
    return;
  }
  for (cmark_node* c = node->first_child; c; c = c->next) append_plain_text(c, out);
}

bool is_line_break(cmark_node* n) {
  return n->type == CMARK_NODE_SOFTBREAK || n->type == CMARK_NODE_LINEBREAK;
}

// Turns `quote` into an alert when its first line carries a marker.
void convert_block_quote(cmark_syntax_extension* ext, cmark_node* quote) {
  // A quote that does not open with a paragraph starting in plain text stays a quote. The checks
  // come before any edit, so a quote without a marker is left untouched.
  cmark_node* para = quote->first_child;
  if (!para || para->type != CMARK_NODE_PARAGRAPH) return;
  cmark_node* first = para->first_child;
  if (!first || first->type != CMARK_NODE_TEXT) return;
  std::string_view rest;
  // Expects the whole marker in one text node; cmark joins neighbouring text nodes before
  // post-processing starts. `rest` points into that node, so it is copied into the title before
  // the node is freed.
  const auto kind = read_marker(chunk_view(first->as.literal), rest);
  if (!kind) return;

  // The title is the rest of the marker line, up to the first line break.
  std::string title(rest);
  cmark_node* line_end = first->next;
  // For "[!TIP] Use *both* hands" the title grows from " Use " by "both" and " hands", then is
  // trimmed to "Use both hands".
  while (line_end && !is_line_break(line_end)) {
    append_plain_text(line_end, title);
    line_end = line_end->next;
  }
  const std::string_view trimmed = trim_blanks(title);

  auto* data = new AlertData{*kind, std::nullopt};
  // A marker line with nothing after the marker leaves the title absent, not empty.
  if (!trimmed.empty()) data->title = std::string(trimmed);
  cmark_node* alert = new_node(g_alert_type, cmark_node_mem(quote), ext);
  alert->as.opaque = data;

  // Drop the marker line (and the break that ends it) from the paragraph.
  cmark_node* stop = line_end ? line_end->next : nullptr;
  // The next sibling is read before the node is freed. Without a line break `stop` is null and the
  // paragraph loses all its children.
  for (cmark_node* n = first; n != stop;) {
    cmark_node* next = n->next;
    cmark_node_free(n);
    n = next;
  }
  // A marker that was alone in its paragraph would otherwise leave an empty paragraph at the top
  // of the alert.
  if (!para->first_child) cmark_node_free(para);

  // The quote still marks the place, so the alert goes in before it. Appending a child to the
  // alert unlinks it from the quote, so the loop ends when the quote is empty; freeing the quote
  // sooner would take the children with it.
  cmark_node_insert_before(quote, alert);
  while (cmark_node* child = quote->first_child) cmark_node_append_child(alert, child);
  cmark_node_free(quote);
}

// Block quotes are blocks inside blocks: the walk never enters a node whose
// children are inlines, which keeps it to a small part of the tree.
cmark_node* postprocess_alerts(cmark_syntax_extension* ext, cmark_parser*, cmark_node* root) {
  // Quotes are collected first and converted afterwards, because a conversion moves children and
  // frees the quote, which would disturb the walk. A nested quote moves along with its parent as
  // the same node, so its pointer stays valid until its turn.
  std::vector<cmark_node*> quotes;
  std::vector<cmark_node*> stack{root};
  while (!stack.empty()) {
    cmark_node* n = stack.back();
    stack.pop_back();
    if (n->type == CMARK_NODE_BLOCK_QUOTE) quotes.push_back(n);
    // Pushing from last to first makes the stack give the children back in document order.
    for (cmark_node* c = n->last_child; c; c = c->prev)
      if (CMARK_NODE_BLOCK_P(c)) stack.push_back(c);
  }
  for (cmark_node* q : quotes) convert_block_quote(ext, q);
  return root;
}

void free_alert(cmark_syntax_extension*, cmark_mem*, cmark_node* node) {
  delete static_cast<AlertData*>(node->as.opaque);
  node->as.opaque = nullptr;
}

const char* alert_type_string(cmark_syntax_extension*, cmark_node*) { return "alert"; }

// Must accept what a block quote can hold: convert_block_quote moves children until none are left,
// and a refused child would stay first and keep that loop running. Items are left out because they
// belong in a list.
int alert_can_contain(cmark_syntax_extension*, cmark_node*, cmark_node_type child) {
  return (child & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK && child != CMARK_NODE_ITEM &&
         child != CMARK_NODE_DOCUMENT;
}

struct Extensions {
  cmark_syntax_extension* math;
  cmark_syntax_extension* alert;
};

// The static local makes this setup run once, even with several threads. These extensions are
// handed to a parser directly and not put in cmark's registry, so a lookup by name does not find
// them.
const Extensions& extensions() {
  static const Extensions ext = [] {
    // The argument is 1 for an inline type and 0 for a block type. The numbers are given out in
    // order of registration, so they hold for this process and should not be stored.
    g_math_type = cmark_syntax_extension_add_node(1);
    g_alert_type = cmark_syntax_extension_add_node(0);

    cmark_syntax_extension* math = cmark_syntax_extension_new("vaxel_math");
    cmark_syntax_extension_set_match_inline_func(math, match_math);
    // The list entry carries the character as the pointer's value, not as an address.
    cmark_llist* chars = cmark_llist_append(cmark_get_default_mem_allocator(), nullptr,
                                            reinterpret_cast<void*>(static_cast<std::uintptr_t>('$')));
    cmark_syntax_extension_set_special_inline_chars(math, chars);
    cmark_syntax_extension_set_get_type_string_func(math, math_type_string);
    cmark_syntax_extension_set_can_contain_func(math, contains_nothing);
    cmark_syntax_extension_set_opaque_free_func(math, free_math);

    cmark_syntax_extension* alert = cmark_syntax_extension_new("vaxel_alert");
    cmark_syntax_extension_set_postprocess_func(alert, postprocess_alerts);
    cmark_syntax_extension_set_get_type_string_func(alert, alert_type_string);
    cmark_syntax_extension_set_can_contain_func(alert, alert_can_contain);
    cmark_syntax_extension_set_opaque_free_func(alert, free_alert);
    return Extensions{math, alert};
  }();
  return ext;
}

}  // namespace

// An opening "$$" is tried as display math alone; if it has no close the answer is empty, with no
// second try as inline math. A position past the end or not on a dollar is empty too.
std::optional<MathSpan> scan_dollar_math(std::string_view text, std::size_t pos) {
  if (pos >= text.size() || text[pos] != '$') return std::nullopt;
  if (text.substr(pos, 2) == "$$") return scan_display(text, pos);
  return scan_inline(text, pos);
}

cmark_syntax_extension* math_extension() { return extensions().math; }
cmark_syntax_extension* alert_extension() { return extensions().alert; }
// The comma runs the setup before the global is read; reading it alone could give CMARK_NODE_NONE.
cmark_node_type math_node_type() { return (void)extensions(), g_math_type; }
cmark_node_type alert_node_type() { return (void)extensions(), g_alert_type; }

// The type is checked before the cast because as.opaque holds MathData only in math nodes. Null
// and other nodes give null, and the node keeps ownership of what is returned.
const MathData* math_data(cmark_node* node) {
  if (!node || node->type != math_node_type()) return nullptr;
  return static_cast<const MathData*>(node->as.opaque);
}

const AlertData* alert_data(cmark_node* node) {
  if (!node || node->type != alert_node_type()) return nullptr;
  return static_cast<const AlertData*>(node->as.opaque);
}

}  // namespace vaxel::markdown::detail
