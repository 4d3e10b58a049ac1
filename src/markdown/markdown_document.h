#pragma once
// The Markdown parser layer: cmark-gfm with the program's settings and its two
// own syntax extensions (alerts and dollar math), behind a small tree interface
// that the PDF and HTML exporters walk. See README.md in this folder.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct cmark_node;

namespace vaxel::markdown {

// Which constructs the parser recognises. All three share one code path.
enum class Syntax {
  Full,        // GFM tables, strikethrough, extended autolinks, task lists, footnotes, alerts, dollar math
  CommonMark,  // plain CommonMark, no extensions
  MathOnly,    // CommonMark plus dollar math
};

enum class NodeKind {
  // blocks
  Document,
  BlockQuote,
  Alert,
  List,
  Item,
  TaskItem,
  CodeBlock,
  HtmlBlock,
  Paragraph,
  Heading,
  ThematicBreak,
  FootnoteDefinition,
  Table,
  TableRow,
  TableCell,
  OtherBlock,
  // inlines
  Text,
  SoftBreak,
  LineBreak,
  Code,
  HtmlInline,
  Emphasis,
  Strong,
  Strikethrough,
  Link,
  Image,
  FootnoteReference,
  Math,
  OtherInline,
};

enum class AlertKind { Note, Tip, Important, Warning, Caution };
enum class ColumnAlignment { None, Left, Center, Right };

// "note", "tip", "important", "warning", "caution".
std::string_view alert_kind_name(AlertKind kind);
// "Note", "Tip", "Important", "Warning", "Caution".
std::string_view alert_default_title(AlertKind kind);

// A non-owning handle on one node of a Document. Cheap to copy; valid while the
// node is in its document. raw() gives the cmark node for tree edits.
class Node {
 public:
  Node() = default;
  explicit Node(cmark_node* raw) : raw_(raw) {}

  cmark_node* raw() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  bool operator==(const Node&) const = default;

  NodeKind kind() const;
  bool is_block() const;

  Node parent() const;
  Node first_child() const;
  Node last_child() const;
  Node next() const;
  Node previous() const;

  // Text, Code, HtmlInline, HtmlBlock: the literal text. CodeBlock: the code.
  std::string_view literal() const;
  // CodeBlock: the whole info string ("" for indented blocks).
  std::string_view info() const;
  // Link, Image.
  std::string_view url() const;
  std::string_view title() const;
  // Heading: 1-6.
  int heading_level() const;
  // List.
  bool list_ordered() const;
  int list_start() const;
  // TaskItem.
  bool task_checked() const;
  // Table: column count and one alignment per column.
  int table_columns() const;
  std::vector<ColumnAlignment> table_alignments() const;
  // TableRow.
  bool table_row_is_header() const;
  // Alert: its kind and its own title (absent when the marker line has none).
  AlertKind alert_kind() const;
  std::optional<std::string_view> alert_title() const;
  // Math: display ($$…$$) or inline ($…$), and the TeX between the delimiters, untrimmed.
  bool math_display() const;
  std::string_view math_tex() const;
  // FootnoteDefinition and FootnoteReference: the definition's label, so a
  // reference and the definition it points at give the same text.
  std::string_view footnote_label() const;
  // Blocks: the first and last source line (1-based) the block spans.
  int start_line() const;
  int end_line() const;

 private:
  cmark_node* raw_ = nullptr;
};

// Direct children, in order. The next sibling is read before a child is handed
// out, so the loop body may unlink or replace that child.
class ChildRange {
 public:
  class iterator {
   public:
    explicit iterator(Node n) : node_(n), next_(n ? n.next() : Node{}) {}
    Node operator*() const { return node_; }
    iterator& operator++() {
      node_ = next_;
      next_ = node_ ? node_.next() : Node{};
      return *this;
    }
    bool operator!=(const iterator& o) const { return node_ != o.node_; }

   private:
    Node node_, next_;
  };
  explicit ChildRange(Node parent) : parent_(parent) {}
  iterator begin() const { return iterator(parent_.first_child()); }
  iterator end() const { return iterator(Node{}); }

 private:
  Node parent_;
};
inline ChildRange children(Node parent) { return ChildRange(parent); }

// Every node below and including `root`, in document order (pre-order).
// Collected before returning, so callers may edit the tree while looping.
std::vector<Node> descendants(Node root);

// The literals of all Text nodes below `node`, in document order.
std::string text_content(Node node);

// Owns one parsed tree.
class Document {
 public:
  explicit Document(cmark_node* root);
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  Node root() const { return Node(root_.get()); }

 private:
  struct Free {
    void operator()(cmark_node* n) const;
  };
  std::unique_ptr<cmark_node, Free> root_;
};

Document parse_markdown(std::string_view markdown, Syntax syntax);

// Tree edits for the exporters. New nodes belong to `doc`'s allocator and
// must be placed in its tree (or freed with free_node).
cmark_node* new_text_node(Node near, std::string_view text);
// A new empty node of a cmark node type (paragraph, custom block, ...).
cmark_node* new_node_like(Node near, int cmark_type);
// Puts `replacement` where `old` is and frees `old` with its subtree.
void replace_node(Node old, cmark_node* replacement);
void free_node(cmark_node* node);

}  // namespace vaxel::markdown
