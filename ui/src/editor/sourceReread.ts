// A text edited outside the rich view (source mode) goes back into the editor
// by reading again only the top-level blocks the edit touched. The text before
// and after the edit is the text written for the editor's document, so its
// blocks stay the very nodes they were: drawn or still boxes, in their groups,
// each with its own source text byte for byte. The blocks beside the edit are
// read again with it and must come out as they were (a fence opened or a line
// joined to a paragraph would change them); otherwise the part read grows
// until they do, and past a limit the caller reads the whole text.
import type { Ctx } from '@milkdown/kit/ctx';
import { editorViewCtx, serializerCtx } from '@milkdown/kit/core';
import { Mark, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { blockSourceCtx, parseSourced, readerWithDefinitions, type SourcedBlock } from './markdown/blockSource';
import { collectDefinitions } from './markdown/linkDefinitions';
import { isGroup, ungroupedDocument } from './large/blockGroups';
import { FRONT_ATTR, docFront } from './frontMatterDoc';
import { firstAtOrAfter } from '../firstIndex';

/** Most text read again; past it the whole text is read. */
export const MAX_REREAD = 128 * 1024;
/** Blocks read again beside the edit at first, on each side. */
const FIRST_MARGIN = 1;

/** Equal nodes, heading ids aside (a heading read alone has none yet; the editor gives them). */
function sameBlock(a: ProseNode, b: ProseNode): boolean {
  if (a === b) return true;
  if (a.isText || b.isText) return a.eq(b);
  const attrs = 'id' in a.attrs && 'id' in b.attrs ? { ...b.attrs, id: a.attrs.id } : b.attrs;
  if (!a.hasMarkup(b.type, attrs, b.marks) || !Mark.sameSet(a.marks, b.marks) || a.childCount !== b.childCount) return false;
  for (let i = 0; i < a.childCount; i++) if (!sameBlock(a.child(i), b.child(i))) return false;
  return true;
}

/** Where a block's text starts as the block source keeps it: at the start of its line, indentation included. */
function lineStart(text: string, from: number): number {
  let at = from;
  while (at > 0 && (text[at - 1] === ' ' || text[at - 1] === '\t')) at--;
  return at === 0 || text[at - 1] === '\n' ? at : from;
}

/** Position before top-level block `index` (groups opened) of a document; `end` gives the position after it. */
function blockPosition(doc: ProseNode, index: number, end = false): number {
  let pos = 0;
  let rest = index;
  for (let g = 0; g < doc.childCount; g++) {
    const child = doc.child(g);
    const inside = isGroup(child) ? child.childCount : 1;
    if (rest < inside) {
      if (!isGroup(child)) return end ? pos + child.nodeSize : pos;
      let at = pos + 1;
      for (let j = 0; j < rest; j++) at += child.child(j).nodeSize;
      return end ? at + child.child(rest).nodeSize : at;
    }
    rest -= inside;
    pos += child.nodeSize;
  }
  return pos;
}

/** True when a text may define links or footnotes, which act on blocks far from it. */
function mayDefine(text: string): boolean {
  return text.includes(']:') && collectDefinitions(text) !== null;
}

/**
 * Replaces the blocks of the editor's document that `body` changed, in one
 * step of the undo history, with the front matter set in the same step.
 * False (and nothing done) when the edit cannot be placed that way: then the
 * whole text is to be read.
 */
export function rereadChangedBlocks(body: string, front: string | null) {
  return (ctx: Ctx): boolean => {
    const source = ctx.isInjected(blockSourceCtx) ? ctx.get(blockSourceCtx) : null;
    // The text written must be that of the document shown (a load in parts is complete by now: writing completed it).
    if (!source || source.isPlainText()) return false;
    const view = ctx.get(editorViewCtx);
    const doc = view.state.doc;
    const flat = ungroupedDocument(doc);
    const old = ctx.get(serializerCtx)(doc);
    const spans = source.writtenSpans(doc);
    const count = flat.childCount;
    if (!spans || spans.text !== old || count === 0) return false;

    const shorter = Math.min(old.length, body.length);
    let prefix = 0;
    while (prefix < shorter && old.charCodeAt(prefix) === body.charCodeAt(prefix)) prefix++;
    let suffix = 0;
    while (suffix < shorter - prefix && old.charCodeAt(old.length - 1 - suffix) === body.charCodeAt(body.length - 1 - suffix)) suffix++;
    const shift = body.length - old.length;
    const changedEnd = old.length - suffix;
    // The blocks the change touches (ending at or after its start, starting at or before its end), and one more on each side.
    const touchedFirst = Math.min(firstAtOrAfter(spans.to, prefix), count - 1);
    const touchedLast = Math.max(firstAtOrAfter(spans.from, changedEnd + 1) - 1, 0);
    let first = Math.max(0, Math.min(touchedFirst, touchedLast) - FIRST_MARGIN);
    let last = Math.min(count - 1, Math.max(touchedFirst, touchedLast) + FIRST_MARGIN);
    const definitions = body.includes(']:') ? collectDefinitions(body) : null;
    const read = readerWithDefinitions(definitions);

    for (let margin = FIRST_MARGIN * 2; ; margin *= 2) {
      const start = first === 0 ? 0 : spans.from[first];
      const end = last === count - 1 ? old.length : spans.to[last];
      if (end - start > MAX_REREAD) return false;
      const part = body.slice(start, end + shift);
      if (mayDefine(old.slice(start, end)) || mayDefine(part)) return false;
      let parsed: ReturnType<typeof parseSourced>;
      try {
        parsed = parseSourced(ctx, part, start, read);
      } catch {
        return false;
      }
      const blocks = parsed.blocks;
      if (!blocks || blocks.some((block) => block.nodes.length !== 1)) return false;
      // Blocks read as they were, from each end: those before the change at the same place, those after it moved by the change.
      let head = 0;
      while (
        head < blocks.length &&
        first + head <= last &&
        lineStart(body, blocks[head].from) === spans.from[first + head] &&
        blocks[head].to === spans.to[first + head] &&
        spans.to[first + head] < prefix &&
        sameBlock(blocks[head].nodes[0], flat.child(first + head))
      )
        head++;
      let tail = 0;
      while (
        tail < blocks.length - head &&
        last - tail >= first + head &&
        lineStart(body, blocks[blocks.length - 1 - tail].from) === spans.from[last - tail] + shift &&
        blocks[blocks.length - 1 - tail].to === spans.to[last - tail] + shift &&
        spans.from[last - tail] > changedEnd &&
        sameBlock(blocks[blocks.length - 1 - tail].nodes[0], flat.child(last - tail))
      )
        tail++;
      const settled = (first === 0 || head > 0) && (last === count - 1 || tail > 0);
      if (!settled) {
        if (first > 0 && head === 0) first = Math.max(0, first - margin);
        if (last < count - 1 && tail === 0) last = Math.min(count - 1, last + margin);
        continue;
      }
      return replaceBlocks(ctx, { body, front, flat, spans, shift, first: first + head, last: last - tail, blocks: blocks.slice(head, blocks.length - tail) });
    }
  };
}

interface Replacement {
  body: string;
  front: string | null;
  flat: ProseNode;
  spans: { from: number[]; to: number[] };
  shift: number;
  /** The old blocks replaced, first to last (none when last < first). */
  first: number;
  last: number;
  /** What replaces them, with their places in `body`. */
  blocks: SourcedBlock[];
}

function replaceBlocks(ctx: Ctx, r: Replacement): boolean {
  const view = ctx.get(editorViewCtx);
  const doc = view.state.doc;
  const nodes = r.blocks.map((block) => block.nodes[0]);
  const tr = view.state.tr;
  try {
    if (r.last >= r.first) tr.replaceWith(blockPosition(doc, r.first), blockPosition(doc, r.last, true), nodes);
    else if (nodes.length > 0) tr.insert(r.first === 0 ? blockPosition(doc, 0) : blockPosition(doc, r.first - 1, true), nodes);
  } catch {
    return false;
  }
  if (docFront(tr.doc) !== r.front) tr.setDocAttribute(FRONT_ATTR, r.front);
  // The blocks around stay the same nodes in the same order, or the whole text is read instead.
  const flat = ungroupedDocument(tr.doc);
  const kept = r.flat.childCount - (r.last - r.first + 1);
  if (flat.childCount !== kept + nodes.length) return false;
  const sourced: SourcedBlock[] = [];
  for (let i = 0; i < flat.childCount; i++) {
    const node = flat.child(i);
    if (i < r.first) {
      if (node !== r.flat.child(i)) return false;
      sourced.push({ nodes: [node], from: r.spans.from[i], to: r.spans.to[i] });
    } else if (i < r.first + nodes.length) {
      const block = r.blocks[i - r.first];
      if (node !== block.nodes[0]) return false;
      sourced.push({ nodes: [node], from: block.from, to: block.to });
    } else {
      const o = i - nodes.length + (r.last - r.first + 1);
      if (node !== r.flat.child(o)) return false;
      sourced.push({ nodes: [node], from: r.spans.from[o] + r.shift, to: r.spans.to[o] + r.shift });
    }
  }
  ctx.get(blockSourceCtx)!.reload(r.body, flat, sourced);
  view.dispatch(tr);
  return true;
}
