// The top-level blocks of a document as the writer reads them: in order, by
// index. A document may hold its blocks in containers of its own (a large one
// keeps them in groups); the writer reads through them without a copy of the
// whole list, so a pause in typing costs what changed, not the document's length.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';

export interface TopBlocks {
  /** The document the blocks are read from. */
  readonly doc: ProseNode;
  readonly count: number;
  /** The block at `index`; throws outside the list. */
  block(index: number): ProseNode;
  /** The block at `index`, or undefined outside the list. */
  maybeBlock(index: number): ProseNode | undefined;
  /**
   * How many blocks at the start, and then at the end, are the very same nodes
   * in this list and `other`; the two counts never overlap in either list.
   */
  sameEnds(other: TopBlocks): { start: number; end: number };
}

/** The same ends of two lists, compared block by block. */
export function sameEndsByBlock(a: TopBlocks, b: TopBlocks): { start: number; end: number } {
  const shortest = Math.min(a.count, b.count);
  let start = 0;
  while (start < shortest && a.block(start) === b.block(start)) start++;
  let end = 0;
  while (end < shortest - start && a.block(a.count - 1 - end) === b.block(b.count - 1 - end)) end++;
  return { start, end };
}

/** A document's own children as its blocks. */
class ChildBlocks implements TopBlocks {
  constructor(readonly doc: ProseNode) {}

  get count(): number {
    return this.doc.childCount;
  }

  block(index: number): ProseNode {
    return this.doc.child(index);
  }

  maybeBlock(index: number): ProseNode | undefined {
    return this.doc.maybeChild(index) ?? undefined;
  }

  sameEnds(other: TopBlocks): { start: number; end: number } {
    return sameEndsByBlock(this, other);
  }
}

const childBlocksOf = new WeakMap<ProseNode, TopBlocks>();

/** The children of a document, read as its top-level blocks. */
export function childBlocks(doc: ProseNode): TopBlocks {
  let blocks = childBlocksOf.get(doc);
  if (!blocks) childBlocksOf.set(doc, (blocks = new ChildBlocks(doc)));
  return blocks;
}
