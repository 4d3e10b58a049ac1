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

/** Per match, three numbers: its start and end in the node's joined text, and its textblock's index. */
const STRIDE = 3;

/** Matches in one top-level node, as offsets of its joined text (the same wherever the node lies). */
function searchNode(entry: NodeText, query: string, caseSensitive: boolean): Int32Array {
  if (entry.text.length < query.length) return NO_HITS;
  const out: number[] = [];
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
    // A textblock's text is all its text nodes': every match in it has a segment.
    if (from >= lastEnd) {
      out.push(from, to, b);
      lastEnd = to;
    }
    at = hay.indexOf(needle, at + needle.length);
  }
  return out.length === 0 ? NO_HITS : Int32Array.from(out);
}

const NO_HITS = new Int32Array(0);

/** The matches of one search inside one top-level node. */
interface NodeMatches {
  key: string;
  hits: Int32Array;
}

// Offsets in a node's own text do not move when an edit elsewhere moves the
// node: a search again after an edit (the bar open while typing) takes the
// unchanged nodes' matches as they were.
const byNode = new WeakMap<ProseNode, NodeMatches>();

function nodeHits(node: ProseNode, query: string, caseSensitive: boolean): Int32Array {
  const key = `${caseSensitive ? 1 : 0}${query}`;
  const known = byNode.get(node);
  if (known && known.key === key) return known.hits;
  const hits = searchNode(nodeText(node), query, caseSensitive);
  byNode.set(node, { key, hits });
  return hits;
}

/** The document position of offset `at` of textblock `b`'s text; `end` picks the text node before `at` at a seam. */
function positionOf(entry: NodeText, b: number, at: number, end: boolean): number {
  const pieces = entry.pieces[b];
  const count = pieces.length / 3;
  const i = 3 * Math.min(count - 1, firstIndexWhereNot(count, (k) => pieces[3 * k + 1] + pieces[3 * k + 2] < at || (!end && pieces[3 * k + 1] + pieces[3 * k + 2] === at)));
  return pieces[i] + at - pieces[i + 1];
}

/** One top-level node's matches within a search: the node, where it starts, and its hits. */
interface Chunk {
  entry: NodeText;
  base: number;
  hits: Int32Array;
}

/**
 * Every match of one search, in document order, kept as numbers per top-level
 * node: a common word in a large document has thousands of matches, of which
 * a screenful is ever drawn. A match's segments are made when asked for.
 */
export class MatchList {
  static readonly EMPTY = new MatchList([]);

  readonly length: number;
  private readonly chunks: Chunk[];
  /** Per chunk, the number of matches before it. */
  private readonly before: number[];

  constructor(chunks: Chunk[]) {
    this.chunks = chunks;
    this.before = [];
    let n = 0;
    for (const chunk of chunks) {
      this.before.push(n);
      n += chunk.hits.length / STRIDE;
    }
    this.length = n;
  }

  private chunkOf(index: number): number {
    return firstIndexWhereNot(this.chunks.length, (c) => this.before[c] <= index) - 1;
  }

  /** The segments of match `index` (0 ≤ index < length); made anew on each call. */
  at(index: number): Match {
    const c = this.chunkOf(index);
    const { entry, hits, base } = this.chunks[c];
    const k = STRIDE * (index - this.before[c]);
    return segmentsOf(entry, hits[k + 2], hits[k], hits[k + 1], base);
  }

  /** Where match `index` starts (its first segment's start). */
  from(index: number): number {
    const c = this.chunkOf(index);
    const { entry, hits, base } = this.chunks[c];
    const k = STRIDE * (index - this.before[c]);
    return base + positionOf(entry, hits[k + 2], hits[k], false);
  }

  /** Where match `index` ends (its last segment's end). */
  to(index: number): number {
    const c = this.chunkOf(index);
    const { entry, hits, base } = this.chunks[c];
    const k = STRIDE * (index - this.before[c]);
    return base + positionOf(entry, hits[k + 2], hits[k + 1], true);
  }

  /** Index of the first match that ends after `pos` (`length` when none). */
  firstEndingAfter(pos: number): number {
    return firstIndexWhereNot(this.length, (i) => this.to(i) <= pos);
  }

  /** Index of the first match that starts at or after `pos` (`length` when none). */
  firstStartingAt(pos: number): number {
    return firstIndexWhereNot(this.length, (i) => this.from(i) < pos);
  }

  /** Index of the match that starts nearest to `pos` (the first of two as near); 0 when there is none. */
  nearest(pos: number): number {
    const after = this.firstStartingAt(pos);
    if (after === 0) return 0;
    if (after === this.length) return this.length - 1;
    return pos - this.from(after - 1) <= this.from(after) - pos ? after - 1 : after;
  }

  /** Every match's segments, in order. */
  toArray(): Match[] {
    const out: Match[] = [];
    for (const { entry, hits, base } of this.chunks) {
      for (let k = 0; k < hits.length; k += STRIDE) out.push(segmentsOf(entry, hits[k + 2], hits[k], hits[k + 1], base));
    }
    return out;
  }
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

/** Every match of `query` in the document, in document order, as numbers until a match's segments are asked for. */
export function matchList(doc: ProseNode, query: string, caseSensitive: boolean): MatchList {
  if (query === '') return MatchList.EMPTY;
  const chunks: Chunk[] = [];
  doc.forEach((node, offset) => {
    const hits = nodeHits(node, query, caseSensitive);
    if (hits.length > 0) chunks.push({ entry: nodeText(node), base: offset, hits });
  });
  return new MatchList(chunks);
}

/** Every match of `query` in the document, in document order. */
export function findMatches(doc: ProseNode, query: string, caseSensitive: boolean): Match[] {
  return matchList(doc, query, caseSensitive).toArray();
}
