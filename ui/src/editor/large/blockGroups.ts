// Large documents keep their top-level blocks in invisible groups of about
// GROUP_SIZE. ProseMirror compares a changed node's children one by one and the
// engine lays out every child of a changed box, so with thousands of blocks
// side by side every keystroke costs in proportion to the document; grouped, it
// costs a group and the list of groups. Groups exist only in the editor's
// document: they are never written to Markdown (the serialiser passes through
// them), never copied out, and a document is only grouped when it is loaded
// with many blocks.
import type { Ctx } from '@milkdown/kit/ctx';
import { Fragment, Slice, type Node as ProseNode, type NodeType, type ResolvedPos } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, Selection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { $nodeSchema, $prose } from '@milkdown/kit/utils';
import { childBlocks, type TopBlocks } from '../markdown/topBlocks';
import { firstIndexWhereNot } from '../../firstIndex';

export const GROUP_NODE = 'block_group';
export const GROUP_CLASS = 'block-group';
/** Blocks per group when a document is grouped. */
export const GROUP_SIZE = 32;
/** A group that grows to this many blocks (typing, pasting) is split. */
export const GROUP_SPLIT_AT = GROUP_SIZE * 4;
/** Documents with fewer top-level blocks are left as they are. */
export const GROUP_MIN_BLOCKS = 200;

export const blockGroupSchema = $nodeSchema(GROUP_NODE, () => ({
  group: 'block',
  content: 'block+',
  selectable: false,
  draggable: false,
  // No parse rule: pasted HTML never brings a group back, its blocks come alone.
  parseDOM: [],
  toDOM: () => ['div', { class: GROUP_CLASS }, 0],
  parseMarkdown: {
    match: () => false,
    runner: () => undefined,
  },
  toMarkdown: {
    match: (node) => node.type.name === GROUP_NODE,
    runner: (state, node) => {
      state.next(node.content);
    },
  },
}));

export function isGroup(node: ProseNode | null | undefined): boolean {
  return node?.type.name === GROUP_NODE;
}

/** Top-level blocks of a document, groups opened. */
export function blockCount(doc: ProseNode): number {
  let count = 0;
  doc.forEach((child) => {
    count += isGroup(child) ? child.childCount : 1;
  });
  return count;
}

/** Calls `f` with every top-level block and its position, groups opened. */
export function forEachBlock(doc: ProseNode, f: (block: ProseNode, pos: number) => void): void {
  doc.forEach((child, offset) => {
    if (isGroup(child)) child.forEach((block, inner) => f(block, offset + 1 + inner));
    else f(child, offset);
  });
}

/** The nodes of a fragment with every group replaced by its blocks. */
function ungroupedNodes(fragment: Fragment): ProseNode[] {
  const nodes: ProseNode[] = [];
  fragment.forEach((child) => {
    if (isGroup(child)) child.forEach((block) => nodes.push(block));
    else nodes.push(child);
  });
  return nodes;
}

const flatOf = new WeakMap<ProseNode, ProseNode>();
/**
 * The last grouped document opened. The next is opened from it: an edit
 * changes a group or two, and the blocks of the others are the same objects in
 * the same places. Held weakly, so a closed document is not kept for it.
 */
let lastOpened: WeakRef<ProseNode> | null = null;

const blocksIn = (child: ProseNode) => (isGroup(child) ? child.childCount : 1);

/** The blocks of `doc`, groups opened, taken from `oldFlat`, the opening of `old`, where their groups are the same. */
function nodesOpenedFrom(old: ProseNode, oldFlat: ProseNode, doc: ProseNode): ProseNode[] {
  const shortest = Math.min(old.childCount, doc.childCount);
  let same = 0;
  while (same < shortest && old.child(same) === doc.child(same)) same++;
  let sameEnd = 0;
  while (sameEnd < shortest - same && old.child(old.childCount - 1 - sameEnd) === doc.child(doc.childCount - 1 - sameEnd)) sameEnd++;
  let head = 0;
  for (let i = 0; i < same; i++) head += blocksIn(old.child(i));
  let tail = 0;
  for (let i = 0; i < sameEnd; i++) tail += blocksIn(old.child(old.childCount - 1 - i));
  const changed: ProseNode[] = [];
  for (let i = same; i < doc.childCount - sameEnd; i++) {
    const child = doc.child(i);
    if (isGroup(child)) child.forEach((block) => changed.push(block));
    else changed.push(child);
  }
  const blocks = oldFlat.content.content;
  return blocks.slice(0, head).concat(changed, blocks.slice(blocks.length - tail));
}

/**
 * The document with its groups opened: the same block nodes, side by side. What
 * reads the document as Markdown reads this one; the answer is kept per
 * document, and unchanged blocks stay the same objects from one to the next.
 */
export function ungroupedDocument(doc: ProseNode): ProseNode {
  let flat = flatOf.get(doc);
  if (flat) return flat;
  let grouped = false;
  doc.forEach((child) => {
    grouped ||= isGroup(child);
  });
  if (!grouped) flat = doc;
  else {
    const old = lastOpened?.deref();
    const oldFlat = old && flatOf.get(old);
    const nodes = old && oldFlat ? nodesOpenedFrom(old, oldFlat, doc) : ungroupedNodes(doc.content);
    flat = doc.type.create(doc.attrs, Fragment.from(nodes), doc.marks);
    lastOpened = new WeakRef(doc);
  }
  flatOf.set(doc, flat);
  return flat;
}

/**
 * The blocks of a document with groups, groups opened, read in place: a block
 * is found by its group, and two versions are compared a group at a time where
 * their groups are the same nodes. Nothing is copied per version but the index
 * of where each group starts.
 */
class GroupedBlocks implements TopBlocks {
  /** Per child of the document, the index of its first block; after the last, the count. */
  private readonly starts: number[];
  /** The child the last block read lies in: blocks are mostly read one after another. */
  private recent = 0;

  constructor(readonly doc: ProseNode) {
    const children = doc.childCount;
    const starts = new Array<number>(children + 1);
    let count = 0;
    for (let i = 0; i < children; i++) {
      starts[i] = count;
      count += blocksIn(doc.child(i));
    }
    starts[children] = count;
    this.starts = starts;
  }

  get count(): number {
    return this.starts[this.starts.length - 1];
  }

  /** The child of the document that holds the block at `index` (inside the list). */
  private childHolding(index: number): number {
    const { starts } = this;
    const last = starts.length - 2;
    let c = this.recent;
    if (starts[c] <= index && index < starts[c + 1]) return c;
    if (c < last && starts[c + 1] <= index && index < starts[c + 2]) c++;
    else if (c > 0 && starts[c - 1] <= index && index < starts[c]) c--;
    else c = firstIndexWhereNot(last + 1, (i) => starts[i + 1] <= index);
    this.recent = c;
    return c;
  }

  block(index: number): ProseNode {
    if (!(index >= 0 && index < this.count)) throw new RangeError(`Index ${index} out of range for ${this.count} blocks`);
    const c = this.childHolding(index);
    const child = this.doc.child(c);
    return isGroup(child) ? child.child(index - this.starts[c]) : child;
  }

  maybeBlock(index: number): ProseNode | undefined {
    return index >= 0 && index < this.count ? this.block(index) : undefined;
  }

  /**
   * The block count of the child that starts (or, from the end, ends) at block
   * `a` here and at block `b` in `other`, when it is the same node in both; else 0.
   */
  private sameChildAt(other: GroupedBlocks, a: number, b: number, fromEnd: boolean): number {
    const ca = this.childHolding(a);
    const cb = other.childHolding(b);
    const edgeOf = (list: GroupedBlocks, c: number) => (fromEnd ? list.starts[c + 1] - 1 : list.starts[c]);
    if (edgeOf(this, ca) !== a || edgeOf(other, cb) !== b || this.doc.child(ca) !== other.doc.child(cb)) return 0;
    return this.starts[ca + 1] - this.starts[ca];
  }

  sameEnds(other: TopBlocks): { start: number; end: number } {
    if (!(other instanceof GroupedBlocks)) return sameEndsOfGroups(this, other);
    const mine = this.doc;
    const theirs = other.doc;
    const shortest = Math.min(this.count, other.count);
    const fewest = Math.min(mine.childCount, theirs.childCount);
    // Whole children first: an edit changes a group or two, and the others are the very same nodes.
    let same = 0;
    while (same < fewest && mine.child(same) === theirs.child(same)) same++;
    let start = this.starts[same];
    while (start < shortest) {
      const whole = this.sameChildAt(other, start, start, false);
      if (whole > 0) start += whole;
      else if (this.block(start) === other.block(start)) start++;
      else break;
    }
    let end = 0;
    for (let c = 1; c <= fewest; c++) {
      const child = mine.child(mine.childCount - c);
      const size = blocksIn(child);
      if (child !== theirs.child(theirs.childCount - c) || end + size > shortest - start) break;
      end += size;
    }
    while (end < shortest - start) {
      const a = this.count - 1 - end;
      const b = other.count - 1 - end;
      const whole = this.sameChildAt(other, a, b, true);
      if (whole > 0 && end + whole <= shortest - start) end += whole;
      else if (this.block(a) === other.block(b)) end++;
      else break;
    }
    return { start, end };
  }
}

/**
 * The same ends of these blocks and a list of another kind (the blocks of a
 * document as loaded, before it was grouped), a group's blocks read in turn.
 */
function sameEndsOfGroups(groups: GroupedBlocks, other: TopBlocks): { start: number; end: number } {
  const { doc } = groups;
  const shortest = Math.min(groups.count, other.count);
  let start = 0;
  const same = (block: ProseNode, i: number) => i < shortest && block === other.block(i);
  starts: for (let c = 0; c < doc.childCount; c++) {
    const child = doc.child(c);
    if (!isGroup(child)) {
      if (!same(child, start)) break;
      start++;
      continue;
    }
    for (let j = 0; j < child.childCount; j++, start++) if (!same(child.child(j), start)) break starts;
  }
  let end = 0;
  const limit = shortest - start;
  const sameAtEnd = (block: ProseNode) => end < limit && block === other.block(other.count - 1 - end);
  ends: for (let c = doc.childCount - 1; c >= 0; c--) {
    const child = doc.child(c);
    if (!isGroup(child)) {
      if (!sameAtEnd(child)) break;
      end++;
      continue;
    }
    for (let j = child.childCount - 1; j >= 0; j--, end++) if (!sameAtEnd(child.child(j))) break ends;
  }
  return { start, end };
}

const blocksOf = new WeakMap<ProseNode, TopBlocks>();

/** The top-level blocks of a document, groups opened, without a copy of them. */
export function openedBlocks(doc: ProseNode): TopBlocks {
  let blocks = blocksOf.get(doc);
  if (blocks) return blocks;
  let grouped = false;
  doc.forEach((child) => {
    grouped ||= isGroup(child);
  });
  blocks = grouped ? new GroupedBlocks(doc) : childBlocks(doc);
  blocksOf.set(doc, blocks);
  return blocks;
}

/** A loaded document with many top-level blocks, its blocks put into groups. */
export function groupedDocument(doc: ProseNode, groupType: NodeType, size = GROUP_SIZE, min = GROUP_MIN_BLOCKS): ProseNode {
  if (doc.childCount < min) return doc;
  const blocks = ungroupedNodes(doc.content);
  const groups: ProseNode[] = [];
  for (let at = 0; at < blocks.length; at += size) groups.push(groupType.create(null, Fragment.from(blocks.slice(at, at + size))));
  const grouped = doc.type.create(doc.attrs, Fragment.from(groups), doc.marks);
  flatOf.set(grouped, doc);
  return grouped;
}

/** A slice with the groups at its top opened (what is copied, dropped or pasted). */
export function ungroupedSlice(slice: Slice): Slice {
  let hasGroup = false;
  slice.content.forEach((child) => {
    hasGroup ||= isGroup(child);
  });
  if (!hasGroup) return slice;
  const first = slice.content.firstChild;
  const last = slice.content.lastChild;
  const openStart = isGroup(first) && slice.openStart > 0 ? slice.openStart - 1 : slice.openStart;
  const openEnd = isGroup(last) && slice.openEnd > 0 ? slice.openEnd - 1 : slice.openEnd;
  return new Slice(Fragment.from(ungroupedNodes(slice.content)), openStart, openEnd);
}

/** Depth of the group around a position, or −1. */
function groupDepth($pos: ResolvedPos): number {
  for (let d = $pos.depth; d > 0; d--) if (isGroup($pos.node(d))) return d;
  return -1;
}

/**
 * At the very start (dir −1) or end (dir 1) of a group that has a group beside
 * it: the position between the two. ProseMirror's Delete there joins the two
 * groups and nothing visible happens; the key must join the blocks.
 */
function groupSeamAt(state: EditorState, dir: -1 | 1): number | null {
  const { selection } = state;
  if (!selection.empty) return null;
  const $pos = selection.$from;
  const depth = groupDepth($pos);
  if (depth < 0) return null;
  const edge = dir < 0 ? Selection.findFrom(state.doc.resolve($pos.start(depth)), 1, true) : Selection.findFrom(state.doc.resolve($pos.end(depth)), -1, true);
  if (!edge || edge.from !== $pos.pos) return null;
  const index = $pos.index(depth - 1);
  const parent = $pos.node(depth - 1);
  const neighbour = dir < 0 ? (index > 0 ? parent.child(index - 1) : null) : parent.maybeChild(index + 1);
  if (!isGroup(neighbour)) return null;
  return dir < 0 ? $pos.before(depth) : $pos.after(depth);
}

/** Joins the group at the selection with its neighbour, so the key that follows acts on the blocks. */
function joinGroupsBeforeKey(state: EditorState, dispatch: ((tr: Transaction) => void) | undefined, dir: -1 | 1): boolean {
  const seam = groupSeamAt(state, dir);
  if (seam === null) return false;
  dispatch?.(state.tr.join(seam).setMeta('addToHistory', false));
  // Not handled: the key goes on to the editor's own commands, now inside one group.
  return false;
}

/** Positions in a transaction's document where its steps changed something. */
function changedPositions(tr: Transaction): number[] {
  const positions: number[] = [];
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      positions.push(rest.map(newStart, -1), rest.map(newEnd, 1));
    });
  });
  return positions;
}

/** Start of every group that holds one of `positions` and has GROUP_SPLIT_AT blocks or more, last first. */
function oversizedGroups(doc: ProseNode, positions: number[]): number[] {
  const found = new Set<number>();
  for (const pos of positions) {
    const $pos = doc.resolve(Math.min(Math.max(pos, 0), doc.content.size));
    const depth = groupDepth($pos);
    if (depth > 0 && $pos.node(depth).childCount >= GROUP_SPLIT_AT) found.add($pos.before(depth));
  }
  return [...found].sort((a, b) => b - a);
}

/**
 * Splits the groups that the transactions made too large (typing many new
 * lines, pasting) into groups of GROUP_SIZE; null when none grew.
 */
function splitOversizedGroups(transactions: readonly Transaction[], state: EditorState): Transaction | null {
  const positions: number[] = [];
  transactions.forEach((tr, t) => {
    if (!tr.docChanged) return;
    let mapped = changedPositions(tr);
    for (let u = t + 1; u < transactions.length; u++) mapped = mapped.map((pos) => transactions[u].mapping.map(pos));
    positions.push(...mapped);
  });
  const groups = oversizedGroups(state.doc, positions);
  if (groups.length === 0) return null;
  const split = state.tr;
  for (const groupPos of groups) {
    const group = state.doc.nodeAt(groupPos);
    if (!group) continue;
    const cuts: number[] = [];
    let offset = groupPos + 1;
    group.forEach((child, _o, index) => {
      if (index > 0 && index % GROUP_SIZE === 0) cuts.push(offset);
      offset += child.nodeSize;
    });
    // From the end, so the positions of the earlier cuts hold.
    for (let i = cuts.length - 1; i >= 0; i--) split.split(cuts[i], 1);
  }
  return split.docChanged ? split : null;
}

const groupsKey = new PluginKey('vaxel-block-groups');

/** Keys at group seams, copies without groups, and groups kept small. */
export const blockGroupsPlugin = $prose(
  () =>
    new Plugin({
      key: groupsKey,
      props: {
        handleKeyDown: (view, event) => {
          if (event.ctrlKey || event.metaKey || event.altKey || event.shiftKey) return false;
          if (event.key === 'Backspace') return joinGroupsBeforeKey(view.state, view.dispatch, -1);
          if (event.key === 'Delete') return joinGroupsBeforeKey(view.state, view.dispatch, 1);
          return false;
        },
        transformPasted: (slice) => ungroupedSlice(slice),
        transformCopied: (slice) => ungroupedSlice(slice),
      },
      appendTransaction: (transactions, _old, state) => splitOversizedGroups(transactions, state),
    }),
);

/** The group type of an editor. */
export function groupType(ctx: Ctx): NodeType {
  return blockGroupSchema.type(ctx);
}
