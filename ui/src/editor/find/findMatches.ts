// Matches of the find bar in an editor document: per textblock, never across two.
import { forEachBlock } from '../large/blockGroups';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { textMatches } from './textMatches';

/** The part of a match inside one text node; `block` is the code block's position for matches in code. */
export interface Segment {
  from: number;
  to: number;
  block?: number;
}

export type Match = Segment[];

interface Piece {
  pos: number;
  offset: number;
  length: number;
}

function blockMatches(block: ProseNode, blockPos: number, query: string, caseSensitive: boolean, out: Match[]): void {
  let text = '';
  const pieces: Piece[] = [];
  block.forEach((child, childOffset) => {
    if (!child.isText || !child.text) return;
    pieces.push({ pos: blockPos + 1 + childOffset, offset: text.length, length: child.text.length });
    text += child.text;
  });
  if (text === '') return;
  const codeBlock = block.type.spec.code ? blockPos : undefined;
  for (const range of textMatches(text, query, caseSensitive)) {
    const match: Match = [];
    for (const piece of pieces) {
      const from = Math.max(range.from, piece.offset);
      const to = Math.min(range.to, piece.offset + piece.length);
      if (from >= to) continue;
      const segment: Segment = { from: piece.pos + (from - piece.offset), to: piece.pos + (to - piece.offset) };
      if (codeBlock !== undefined) segment.block = codeBlock;
      match.push(segment);
    }
    if (match.length > 0) out.push(match);
  }
}

/** Matches inside one top-level node, with positions relative to the node's start. */
interface NodeMatches {
  key: string;
  matches: Match[];
}

// Unchanged top-level nodes stay the same objects from one document to the next,
// so their matches are kept: searching again after an edit costs the edited
// blocks and one pass over the top level, not the whole text.
const byNode = new WeakMap<ProseNode, NodeMatches>();

function nodeMatches(node: ProseNode, query: string, caseSensitive: boolean): Match[] {
  const key = `${caseSensitive ? 1 : 0}${query}`;
  const known = byNode.get(node);
  if (known && known.key === key) return known.matches;
  const matches: Match[] = [];
  if (node.isTextblock) blockMatches(node, 0, query, caseSensitive, matches);
  else {
    node.descendants((child, pos) => {
      if (!child.isTextblock) return true;
      blockMatches(child, pos + 1, query, caseSensitive, matches);
      return false;
    });
  }
  byNode.set(node, { key, matches });
  return matches;
}

function shifted(match: Match, offset: number): Match {
  return match.map((s) => (s.block === undefined ? { from: s.from + offset, to: s.to + offset } : { from: s.from + offset, to: s.to + offset, block: s.block + offset }));
}

/** Every match of `query` in the document, in document order. */
export function findMatches(doc: ProseNode, query: string, caseSensitive: boolean): Match[] {
  const out: Match[] = [];
  if (query === '') return out;
  forEachBlock(doc, (node, offset) => {
    for (const match of nodeMatches(node, query, caseSensitive)) out.push(shifted(match, offset));
  });
  return out;
}
