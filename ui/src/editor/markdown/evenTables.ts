// Tables as the editor's table plug-ins keep them. A GFM table may have rows of
// other widths than its header, or no body rows at all (a header and its
// delimiter line); the table plug-ins even out every table a transaction
// touches: missing cells are added, and the added cells take the alignment of
// their column's header. A document read from Markdown is given that shape at
// once. Otherwise the first transaction to reach such a table (putting the rest
// of a document loaded in parts into the editor, or a key typed in the table)
// replaces it with a node the block source has never seen, and the author's
// unedited table is written anew, with the cells the plug-in added.
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { EditorState } from '@milkdown/kit/prose/state';
import { TableMap, fixTables } from '@milkdown/kit/prose/tables';

/** True when `node` is or holds a table whose rows are not all as wide as the table. */
function holdsUnevenTable(node: ProseNode): boolean {
  if (node.type.spec.tableRole === 'table') return TableMap.get(node).problems !== null;
  if (node.isTextblock || node.isLeaf) return false;
  let found = false;
  node.forEach((child) => {
    found ||= holdsUnevenTable(child);
  });
  return found;
}

/** A top-level node with its tables evened out and aligned as the plug-ins leave them. */
function evened(node: ProseNode): ProseNode {
  const doc = node.type.schema.topNodeType.create(null, node);
  const tr = fixTables(EditorState.create({ doc }));
  if (!tr) return node;
  // A cell takes the alignment of the header cell at its index, where there is one.
  tr.doc.descendants((cell, pos) => {
    if (cell.isTextblock) return false;
    if (cell.type.spec.tableRole !== 'cell') return true;
    const $cell = tr.doc.resolve(pos);
    const align = $cell.node($cell.depth - 1).firstChild?.maybeChild($cell.index())?.attrs.alignment;
    if (align !== undefined && align !== cell.attrs.alignment) tr.setNodeMarkup(pos, undefined, { ...cell.attrs, alignment: align });
    return false;
  });
  return tr.doc.firstChild ?? node;
}

/** The document with every uneven table given the shape the table plug-ins give it; the same document when there is none. */
export function withEvenTables(doc: ProseNode): ProseNode {
  const children: ProseNode[] = [];
  let changed = false;
  doc.forEach((child) => {
    const even = holdsUnevenTable(child) ? evened(child) : child;
    changed ||= even !== child;
    children.push(even);
  });
  return changed ? doc.copy(Fragment.fromArray(children)) : doc;
}
