/*
 * Turns Markdown text into a cmark-gfm tree and reads that tree back through Node handles.
 * parse_markdown gets the GFM extensions ready on first use, attaches those the chosen syntax asks
 * for, and feeds and finishes the parser under a process-wide lock, relabelling repeated footnotes
 * in between for the full syntax. The Node accessors for one kind of node go by its type before
 * they read its data, and answer an empty or default value for other kinds. The editing helpers
 * work on raw cmark nodes and borrow the allocator of a node nearby.
 */
#include "markdown/markdown_document.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm/syntax_extension.h>
#include <cmark-gfm.h>
#include <cmark-gfm/node.h>
#include <cmark-gfm/parser.h>

#include <map>
#include <mutex>

#include "markdown/syntax_extensions.h"

// Node types of the GFM extension library; its headers for them are not installed.
extern "C" {
// These are variables that get their values when the core extensions are registered, so they
// cannot be case labels and must not be compared before gfm() has run.
extern cmark_node_type CMARK_NODE_TABLE;
extern cmark_node_type CMARK_NODE_TABLE_ROW;
extern cmark_node_type CMARK_NODE_TABLE_CELL;
extern cmark_node_type CMARK_NODE_STRIKETHROUGH;
}

namespace vaxel::markdown {
namespace {

// Borrowed pointers, looked up by name in cmark-gfm's registry; nothing here frees them.
struct GfmExtensions {
  cmark_syntax_extension* table;
  cmark_syntax_extension* strikethrough;
  cmark_syntax_extension* autolink;
  cmark_syntax_extension* tasklist;
};

// The table extension's own callback, saved by gfm() before it installs the wrapper below, which
// still asks it about everything except math in a cell.
cmark_can_contain_func g_table_can_contain = nullptr;

// The table extension lists the inline kinds a cell may hold and does not know
// ours: a formula in a cell would be dropped from the tree, and from exports.
int table_can_contain_math(cmark_syntax_extension* ext, cmark_node* node, cmark_node_type child) {
  if (node->type == CMARK_NODE_TABLE_CELL && child == detail::math_node_type()) return 1;
  return g_table_can_contain ? g_table_can_contain(ext, node, child) : 0;
}

// Registration and lookup happen on the first call; C++ runs the initializer of a static local
// once, even when several threads arrive together. That matters for the table callback: a second
// run would save the wrapper as its own fallback, and it would then call itself without end.
const GfmExtensions& gfm() {
  static const GfmExtensions ext = [] {
    cmark_gfm_core_extensions_ensure_registered();
    GfmExtensions found{cmark_find_syntax_extension("table"),
                        cmark_find_syntax_extension("strikethrough"),
                        cmark_find_syntax_extension("autolink"),
                        cmark_find_syntax_extension("tasklist")};
    g_table_can_contain = found.table->can_contain_func;
    // The old callback has to be saved before this line overwrites it.
    cmark_syntax_extension_set_can_contain_func(found.table, table_can_contain_math);
    return found;
  }();
  return ext;
}

// cmark-gfm marks the characters its inline extensions react to in one
// process-wide table while a parse runs, and clears them when it ends; two
// parses at once would clear each other's marks. One parse at a time.
std::mutex& parse_mutex() {
  static std::mutex m;
  return m;
}

// Borrows the chunk's bytes without copying, so the view lasts only as long as the node keeps that
// text.
std::string_view view(const cmark_chunk& c) {
  return {reinterpret_cast<const char*>(c.data), static_cast<std::size_t>(c.len)};
}

// Footnote labels match ignoring case and runs of whitespace (ASCII only here;
// cmark-gfm also folds other scripts' case).
std::string normalized_label(std::string_view label) {
  std::string out;
  bool blank = false;
  for (char c : label) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A run of whitespace is remembered, not written: it becomes one space when the next other
      // character arrives. Leading whitespace is dropped because nothing has been written yet,
      // trailing whitespace because nothing follows. "  My \t Note " gives "my note".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// cmark-gfm resolves a label defined twice to its first definition; ours is
// the last. Between reading the blocks and resolving references, give every
// earlier duplicate a label no reference can spell (a "]" cannot occur in a
// reference), so the references find the last one and the others are dropped
// like any unused definition.
void shadow_earlier_footnote_definitions(cmark_parser* parser) {
  // Definitions are grouped by normalized label in document order, so the last entry of a list is
  // the one that must keep its label.
  std::map<std::string, std::vector<cmark_node*>> by_label;
  bool duplicates = false;
  for (Node n : descendants(Node(parser->root))) {
    if (n.raw()->type != CMARK_NODE_FOOTNOTE_DEFINITION) continue;
    auto& defs = by_label[normalized_label(view(n.raw()->as.literal))];
    defs.push_back(n.raw());
    duplicates = duplicates || defs.size() > 1;
  }
  if (!duplicates) return;
  for (auto& [label, defs] : by_label) {
    // The bound leaves the last definition alone. Three definitions of "a" end up as "]0]a",
    // "]1]a" and "a"; the index keeps the hidden labels distinct from each other.
    for (std::size_t i = 0; i + 1 < defs.size(); ++i) {
      const std::string hidden = "]" + std::to_string(i) + "]" + label;
      // The chunk gets its own copy, made with the parser's allocator, so `hidden` may go out of
      // scope and cmark can free the text with the node.
      cmark_chunk_set_cstr(parser->mem, &defs[i]->as.literal, hidden.c_str());
    }
  }
}

}  // namespace

std::string_view alert_kind_name(AlertKind kind) {
  switch (kind) {
    case AlertKind::Note: return "note";
    case AlertKind::Tip: return "tip";
    case AlertKind::Important: return "important";
    case AlertKind::Warning: return "warning";
    case AlertKind::Caution: return "caution";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new kind is missing.
  return "note";
}

std::string_view alert_default_title(AlertKind kind) {
  switch (kind) {
    case AlertKind::Note: return "Note";
    case AlertKind::Tip: return "Tip";
    case AlertKind::Important: return "Important";
    case AlertKind::Warning: return "Warning";
    case AlertKind::Caution: return "Caution";
  }
  return "Note";
}

// ---- Node ---------------------------------------------------------------------

NodeKind Node::kind() const {
  // Built-in types are constants and fit the switch; extension types are numbers given out at run
  // time and need the comparisons after it. The handle must not be empty.
  const auto type = static_cast<cmark_node_type>(raw_->type);
  switch (type) {
    case CMARK_NODE_DOCUMENT: return NodeKind::Document;
    case CMARK_NODE_BLOCK_QUOTE: return NodeKind::BlockQuote;
    case CMARK_NODE_LIST: return NodeKind::List;
    case CMARK_NODE_ITEM:
      // A task item has the same node type as a plain item; the extension attached to the node is
      // what tells them apart.
      return raw_->extension == gfm().tasklist ? NodeKind::TaskItem : NodeKind::Item;
    case CMARK_NODE_CODE_BLOCK: return NodeKind::CodeBlock;
    case CMARK_NODE_HTML_BLOCK: return NodeKind::HtmlBlock;
    case CMARK_NODE_PARAGRAPH: return NodeKind::Paragraph;
    case CMARK_NODE_HEADING: return NodeKind::Heading;
    case CMARK_NODE_THEMATIC_BREAK: return NodeKind::ThematicBreak;
    case CMARK_NODE_FOOTNOTE_DEFINITION: return NodeKind::FootnoteDefinition;
    case CMARK_NODE_TEXT: return NodeKind::Text;
    case CMARK_NODE_SOFTBREAK: return NodeKind::SoftBreak;
    case CMARK_NODE_LINEBREAK: return NodeKind::LineBreak;
    case CMARK_NODE_CODE: return NodeKind::Code;
    case CMARK_NODE_HTML_INLINE: return NodeKind::HtmlInline;
    case CMARK_NODE_EMPH: return NodeKind::Emphasis;
    case CMARK_NODE_STRONG: return NodeKind::Strong;
    case CMARK_NODE_LINK: return NodeKind::Link;
    case CMARK_NODE_IMAGE: return NodeKind::Image;
    case CMARK_NODE_FOOTNOTE_REFERENCE: return NodeKind::FootnoteReference;
    default: break;
  }
  if (type == detail::math_node_type()) return NodeKind::Math;
  if (type == detail::alert_node_type()) return NodeKind::Alert;
  gfm();  // the extension library's node types are assigned on registration
  if (type == CMARK_NODE_TABLE) return NodeKind::Table;
  if (type == CMARK_NODE_TABLE_ROW) return NodeKind::TableRow;
  if (type == CMARK_NODE_TABLE_CELL) return NodeKind::TableCell;
  if (type == CMARK_NODE_STRIKETHROUGH) return NodeKind::Strikethrough;
  // Types with no NodeKind of their own, such as cmark's custom blocks and custom inlines, still
  // tell a caller whether they are block or inline.
  return is_block() ? NodeKind::OtherBlock : NodeKind::OtherInline;
}

// Whether a node is a block or an inline is held in the high bits of its type, so the mask works
// for extension types as well as built-in ones.
bool Node::is_block() const { return (raw_->type & CMARK_NODE_TYPE_MASK) == CMARK_NODE_TYPE_BLOCK; }

// A missing neighbour is a null link in cmark and comes back as an empty Node, which tests false.
// The handle these are called on must not be empty itself.
Node Node::parent() const { return Node(raw_->parent); }
Node Node::first_child() const { return Node(raw_->first_child); }
Node Node::last_child() const { return Node(raw_->last_child); }
Node Node::next() const { return Node(raw_->next); }
Node Node::previous() const { return Node(raw_->prev); }

// A code block keeps its text in another member of the node's union than the other kinds, hence
// its own case. Kinds without a literal answer an empty view, so no unrelated member is read as
// text.
std::string_view Node::literal() const {
  switch (raw_->type) {
    case CMARK_NODE_TEXT:
    case CMARK_NODE_CODE:
    case CMARK_NODE_HTML_INLINE:
    case CMARK_NODE_HTML_BLOCK:
      return view(raw_->as.literal);
    case CMARK_NODE_CODE_BLOCK:
      return view(raw_->as.code.literal);
    default:
      return {};
  }
}

std::string_view Node::info() const {
  return raw_->type == CMARK_NODE_CODE_BLOCK ? view(raw_->as.code.info) : std::string_view{};
}

// Links and images share one union member, which holds the address and the title; the type check
// keeps other nodes' data from being read as either.
std::string_view Node::url() const {
  if (raw_->type != CMARK_NODE_LINK && raw_->type != CMARK_NODE_IMAGE) return {};
  return view(raw_->as.link.url);
}

std::string_view Node::title() const {
  if (raw_->type != CMARK_NODE_LINK && raw_->type != CMARK_NODE_IMAGE) return {};
  return view(raw_->as.link.title);
}

// The cmark getters check the node type themselves: a node that is no heading has level 0, and one
// that is no list is not ordered and starts at 0.
int Node::heading_level() const { return cmark_node_get_heading_level(raw_); }
bool Node::list_ordered() const { return cmark_node_get_list_type(raw_) == CMARK_ORDERED_LIST; }
int Node::list_start() const { return cmark_node_get_list_start(raw_); }

bool Node::task_checked() const {
  return kind() == NodeKind::TaskItem && cmark_gfm_extensions_get_tasklist_item_checked(raw_);
}

int Node::table_columns() const {
  return kind() == NodeKind::Table ? cmark_gfm_extensions_get_table_columns(raw_) : 0;
}

// Gives one entry for each column, so the size agrees with table_columns(). A column without an
// alignment letter, or a table without an alignment array, gives None instead of a shorter list.
std::vector<ColumnAlignment> Node::table_alignments() const {
  std::vector<ColumnAlignment> out;
  if (kind() != NodeKind::Table) return out;
  const int columns = cmark_gfm_extensions_get_table_columns(raw_);
  const uint8_t* align = cmark_gfm_extensions_get_table_alignments(raw_);
  for (int i = 0; i < columns; ++i) {
    switch (align ? align[i] : 0) {
      case 'l': out.push_back(ColumnAlignment::Left); break;
      case 'c': out.push_back(ColumnAlignment::Center); break;
      case 'r': out.push_back(ColumnAlignment::Right); break;
      default: out.push_back(ColumnAlignment::None); break;
    }
  }
  return out;
}

bool Node::table_row_is_header() const {
  return kind() == NodeKind::TableRow && cmark_gfm_extensions_get_table_row_is_header(raw_);
}

// Note is also the answer for a node that is not an alert; check kind() where the difference
// matters.
AlertKind Node::alert_kind() const {
  const auto* d = detail::alert_data(raw_);
  return d ? d->kind : AlertKind::Note;
}

// Empty both for an alert without a title and for a node that is no alert. The view points into
// the string the node owns and ends with the node.
std::optional<std::string_view> Node::alert_title() const {
  const auto* d = detail::alert_data(raw_);
  if (!d || !d->title) return std::nullopt;
  return std::string_view(*d->title);
}

bool Node::math_display() const {
  const auto* d = detail::math_data(raw_);
  return d && d->display;
}

std::string_view Node::math_tex() const {
  const auto* d = detail::math_data(raw_);
  return d ? std::string_view(d->tex) : std::string_view{};
}

// A reference answers with the label of the definition it is linked to, not with its own literal;
// one without a link gives an empty view.
std::string_view Node::footnote_label() const {
  if (raw_->type == CMARK_NODE_FOOTNOTE_DEFINITION) return view(raw_->as.literal);
  if (raw_->type == CMARK_NODE_FOOTNOTE_REFERENCE && raw_->parent_footnote_def)
    return view(raw_->parent_footnote_def->as.literal);
  return {};
}

int Node::start_line() const { return cmark_node_get_start_line(raw_); }
int Node::end_line() const { return cmark_node_get_end_line(raw_); }

// ---- walking and editing ------------------------------------------------------

std::vector<Node> descendants(Node root) {
  std::vector<Node> out;
  if (!root) return out;
  // cmark's iterator reports a container on entering and again on leaving. Keeping the enter
  // events alone lists each node once, with parents before their children.
  cmark_iter* iter = cmark_iter_new(root.raw());
  for (cmark_event_type ev; (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;)
    if (ev == CMARK_EVENT_ENTER) out.emplace_back(cmark_iter_get_node(iter));
  cmark_iter_free(iter);
  return out;
}

// Code spans, math and line breaks are not Text nodes and add nothing to the result.
std::string text_content(Node node) {
  std::string out;
  for (Node n : descendants(node))
    if (n.raw()->type == CMARK_NODE_TEXT) out += n.literal();
  return out;
}

// Uses the allocator of `near`, so the node can join that tree and be freed with it. cmark wants a
// terminated string, hence the temporary copy; text after an embedded zero byte would be lost.
cmark_node* new_text_node(Node near, std::string_view text) {
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_TEXT, cmark_node_mem(near.raw()));
  cmark_node_set_literal(node, std::string(text).c_str());
  return node;
}

// The type is an int here because the header only forward-declares cmark_node and does not bring
// in cmark's enum.
cmark_node* new_node_like(Node near, int cmark_type) {
  return cmark_node_new_with_mem(static_cast<cmark_node_type>(cmark_type), cmark_node_mem(near.raw()));
}

// The insert comes first because `old` marks the place. It also unlinks the replacement from where
// it was, so a node taken from inside `old` is out of that subtree before the subtree is freed.
void replace_node(Node old, cmark_node* replacement) {
  cmark_node_insert_before(old.raw(), replacement);
  cmark_node_free(old.raw());
}

void free_node(cmark_node* node) { cmark_node_free(node); }

// ---- Document and parsing -----------------------------------------------------------

void Document::Free::operator()(cmark_node* n) const {
  // Freeing the root frees the whole tree, so Node handles and views taken from this document end
  // with it.
  if (n) cmark_node_free(n);
}

Document::Document(cmark_node* root) : root_(root) {}

Document parse_markdown(std::string_view markdown, Syntax syntax) {
  const GfmExtensions& ext = gfm();
  // With this validation cmark replaces invalid UTF-8 by the replacement character instead of
  // passing it into the tree.
  int options = CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8;
  // Footnotes are a parser option in cmark-gfm, not an extension, so they are switched on here and
  // not attached below.
  if (syntax == Syntax::Full) options |= CMARK_OPT_FOOTNOTES;
  // The parser is freed on every way out, also when the footnote pass throws.
  std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(options),
                                                               cmark_parser_free);
  switch (syntax) {
    case Syntax::Full:
      cmark_parser_attach_syntax_extension(parser.get(), ext.table);
      cmark_parser_attach_syntax_extension(parser.get(), ext.strikethrough);
      cmark_parser_attach_syntax_extension(parser.get(), ext.autolink);
      cmark_parser_attach_syntax_extension(parser.get(), ext.tasklist);
      cmark_parser_attach_syntax_extension(parser.get(), detail::alert_extension());
      cmark_parser_attach_syntax_extension(parser.get(), detail::math_extension());
      break;
    case Syntax::MathOnly:
      cmark_parser_attach_syntax_extension(parser.get(), detail::math_extension());
      break;
    case Syntax::CommonMark:
      break;
  }
  cmark_node* root;
  {
    // Held across both feeding and finishing, and released before the Document is built.
    std::lock_guard lock(parse_mutex());
    cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
    if (syntax == Syntax::Full) {
      // A final line without its line feed is only read by finish; end it so
      // every definition is in the tree for the shadowing pass.
      if (!markdown.empty() && markdown.back() != '\n' && markdown.back() != '\r')
        cmark_parser_feed(parser.get(), "\n", 1);
      shadow_earlier_footnote_definitions(parser.get());
    }
    // Inlines are parsed, footnote references resolved and, in the full syntax, block quotes
    // turned into alerts inside this call. It hands the tree over, so freeing the parser
    // afterwards leaves `root` alive.
    root = cmark_parser_finish(parser.get());
  }
  return Document(root);
}

}  // namespace vaxel::markdown
