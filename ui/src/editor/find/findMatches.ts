// Matches of the find bar in an editor document: per textblock, never across two.
//
// Each top-level node's searchable text (its textblocks' texts, lower-cased
// too) is read once and kept with the node: unchanged nodes stay the same
// objects from one document to the next, so a new query costs one indexOf over
// each node's kept text, not a walk through every text node of the document,
// and an edit costs the nodes it changed. In a large document the top-level
// nodes are the block groups: a few hundred texts for a megabyte.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { ASCII, fold, type Folded } from './textMatches';
import { firstAtOrAfter, firstIndexWhereNot } from '../../firstIndex';

/** The part of a match inside one text node; `block` is the code block's position for matches in code. */
export interface Segment {
  from: number;
  to: number;
  block?: number;
}

export type Match = Segment[];

/** Between two textblocks' texts; a match that reaches it spans two blocks and is dropped. */
const SEPARATOR = '\n';

/** The searchable text of one top-level node; positions are relative to the node's start. */
interface NodeText {
  /** The texts of its textblocks, in order, joined by SEPARATOR. */
  text: string;
  /** Lower-cased as the match rule has it; made on the first search without Match case. */
  folded: Folded | null;
  /** Per textblock: where its text starts and ends in `text`. */
  starts: number[];
  ends: number[];
  /** Per textblock: its position, and whether it is a code block. */
  blockPos: number[];
  code: boolean[];
  /** Per textblock: its text nodes, as [position, offset in `text`, length] triples. */
  pieces: number[][];
}

const texts = new WeakMap<ProseNode, NodeText>();

function nodeText(node: ProseNode): NodeText {
  const known = texts.get(node);
  if (known) return known;
  const entry: NodeText = { text: '', folded: null, starts: [], ends: [], blockPos: [], code: [], pieces: [] };
  const parts: string[] = [];
  let length = 0;
  const add = (block: ProseNode, blockPos: number) => {
    if (entry.starts.length > 0) {
      parts.push(SEPARATOR);
      length += SEPARATOR.length;
    }
    const start = length;
    const pieces: number[] = [];
    block.forEach((child, childOffset) => {
      if (!child.isText || !child.text) return;
      pieces.push(blockPos + 1 + childOffset, length, child.text.length);
      parts.push(child.text);
      length += child.text.length;
    });
    entry.starts.push(start);
    entry.ends.push(length);
    entry.blockPos.push(blockPos);
    entry.code.push(!!block.type.spec.code);
    entry.pieces.push(pieces);
  };
  if (node.isTextblock) add(node, 0);
  else {
    node.descendants((child, pos) => {
      if (!child.isTextblock) return true;
      add(child, pos + 1);
      return false;
    });
  }
  entry.text = parts.join('');
  texts.set(node, entry);
  return entry;
}

function foldedOf(entry: NodeText): Folded {
  if (!entry.folded) {
    const lower = entry.text.toLowerCase();
    // ASCII keeps every offset when lower-cased: no map needed.
    entry.folded = ASCII.test(entry.text) ? { text: lower, start: [], end: [] } : fold(entry.text);
  }
  return entry.folded;
}

/** Index of the textblock whose text holds offset `at` of the joined text, from `hint` on. */
function textblockAt(entry: NodeText, at: number, hint: number): number {
  let b = hint;
  while (b + 1 < entry.starts.length && entry.starts[b + 1] <= at) b++;
  return b;
}

function segmentsOf(entry: NodeText, b: number, from: number, to: number, base: number): Match {
  const match: Match = [];
  const pieces = entry.pieces[b];
  const block = entry.code[b] ? base + entry.blockPos[b] : undefined;
  // The text nodes before the match are skipped by halves: a long paragraph has many.
  const count = pieces.length / 3;
  for (let i = 3 * firstIndexWhereNot(count, (k) => pieces[3 * k + 1] + pieces[3 * k + 2] <= from); i < pieces.length; i += 3) {
    const offset = pieces[i + 1];
    if (offset >= to) break;
    const start = from > offset ? from : offset;
    const end = Math.min(to, offset + pieces[i + 2]);
    if (start >= end) continue;
    const at = base + pieces[i] - offset;
    match.push(block === undefined ? { from: at + start, to: at + end } : { from: at + start, to: at + end, block });
  }
  return match;
}

/** Matches in one top-level node that starts at document position `base`. */
function searchNode(entry: NodeText, query: string, caseSensitive: boolean, base: number): Match[] {
  const out: Match[] = [];
  if (entry.text.length < query.length) return out;
  const folded = caseSensitive ? null : foldedOf(entry);
  const hay = folded ? folded.text : entry.text;
  const needle = caseSensitive ? query : query.toLowerCase();
  const mapped = folded !== null && folded.start.length > 0;
  // Offsets of `hay` where each textblock starts (the same as the text's, unless case folding widened characters).
  const hayStart = (b: number) => (mapped ? firstAtOrAfter(folded!.start, entry.starts[b]) : entry.starts[b]);
  let b = 0;
  let lastEnd = 0;
  let at = hay.indexOf(needle);
  while (at >= 0) {
    const from = mapped ? folded!.start[at] : at;
    const to = mapped ? folded!.end[at + needle.length - 1] : at + needle.length;
    b = textblockAt(entry, from, b);
    if (to > entry.ends[b] || from >= entry.ends[b]) {
      // Across two textblocks: no later start in this block fits either; go on in the next.
      if (b + 1 >= entry.starts.length) break;
      b += 1;
      lastEnd = entry.starts[b];
      at = hay.indexOf(needle, hayStart(b));
      continue;
    }
    if (from >= lastEnd) {
      const match = segmentsOf(entry, b, from, to, base);
      if (match.length > 0) out.push(match);
      lastEnd = to;
    }
    at = hay.indexOf(needle, at + needle.length);
  }
  return out;
}

/** Matches inside one top-level node for one search, at the position the node had then. */
interface NodeMatches {
  key: string;
  base: number;
  matches: Match[];
}

// A search again after an edit (the bar open while typing) takes the unchanged
// blocks' matches as they were, moved when an edit before them moved the block.
const byNode = new WeakMap<ProseNode, NodeMatches>();

function shifted(match: Match, by: number): Match {
  return match.map((s) => (s.block === undefined ? { from: s.from + by, to: s.to + by } : { from: s.from + by, to: s.to + by, block: s.block + by }));
}

function nodeMatches(node: ProseNode, base: number, query: string, caseSensitive: boolean): Match[] {
  const key = `${caseSensitive ? 1 : 0}${query}`;
  const known = byNode.get(node);
  if (known && known.key === key) {
    if (known.base !== base) {
      known.matches = known.matches.map((m) => shifted(m, base - known.base));
      known.base = base;
    }
    return known.matches;
  }
  // Built at the node's place: a new query (the usual case) makes each match once.
  const matches = searchNode(nodeText(node), query, caseSensitive, base);
  byNode.set(node, { key, base, matches });
  return matches;
}

/**
 * Reads the searchable texts of the document's top-level nodes from index `from`
 * on until `deadline` (a performance.now() time), so that a first search need
 * not. Answers the index to go on from, or null when every text is read.
 */
export function prepareSearch(doc: ProseNode, from: number, deadline: number): number | null {
  for (let i = from; i < doc.childCount; i++) {
    if (performance.now() >= deadline) return i;
    foldedOf(nodeText(doc.child(i)));
  }
  return null;
}

/** Every match of `query` in the document, in document order. Matches are shared between searches: never change one. */
export function findMatches(doc: ProseNode, query: string, caseSensitive: boolean): Match[] {
  const out: Match[] = [];
  if (query === '') return out;
  doc.forEach((node, offset) => {
    for (const match of nodeMatches(node, offset, query, caseSensitive)) out.push(match);
  });
  return out;
}
