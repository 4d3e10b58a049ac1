// Parsing large documents. The Markdown parser's cost grows faster than the text
// (about 6 s for 1 MB parsed whole against 1.7 s in 64 KB slices), so a large
// body is cut into slices at points where every block has ended, each slice is
// parsed alone and the blocks are joined. A cut is made only where it cannot
// change the result: before a top-level ATX heading or a line starting with a
// letter (a new paragraph) that follows a blank line, outside fenced code, HTML
// blocks and display math; and inside a long top-level list, before one of its
// items (the parse joins the runs of items back into one list: `listRuns.ts`).
// Link reference and footnote definitions act across the text: they are
// collected from the whole body first, and every slice is read with them.
import type { Ctx } from '@milkdown/kit/ctx';
import { editorStateOptionsCtx, editorViewCtx, prosePluginsCtx, schemaCtx } from '@milkdown/kit/core';
import { Slice, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { EditorState } from '@milkdown/kit/prose/state';
import { groupType, groupedDocument } from './blockGroups';
import { cancelRestLoad, loadInParts, parseHead, type LoadCompletion, type PreparedText } from './progressiveLoad';
import { FRONT_ATTR, docFront } from '../frontMatterDoc';
import { SlicedParse, withHeadingIds } from './slicedParse';
import { columnAfter, itemLine } from './listRuns';
import { blockSourceCtx, fastReader, parsePlainText, parseSourced, readerWithDefinitions, withNodesOf, type SourcedParse, type TreeReader } from '../markdown/blockSource';
import { collectDefinitions } from '../markdown/linkDefinitions';

/** Bodies shorter than this are parsed whole. */
export const SLICE_THRESHOLD = 128 * 1024;
/** Slices grow to at least this size before a cut is made. */
export const SLICE_TARGET = 32 * 1024;
/** The first slice is smaller: it is what shows first, and its parse is what the first screen waits for. */
export const FIRST_SLICE_TARGET = 4 * 1024;
/**
 * Slices of a document loaded in parts after its first screens: small, so that
 * the page gets a turn between any two of them (a few go in one task).
 */
export const REST_SLICE_TARGET = 4 * 1024;

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const ATX_HEADING = /^#{1,6}(?:[ \t]|$)/;
const HTML_RAW_OPEN = /^ {0,3}<(script|pre|style|textarea)(?:[\s>]|$)/i;
/** HTML blocks other than comments that run to an end marker, across blank lines. */
const HTML_MARKED_OPEN: Array<[RegExp, string]> = [
  [/^ {0,3}<\?/, '?>'],
  [/^ {0,3}<!\[CDATA\[/, ']]>'],
  [/^ {0,3}<![A-Za-z]/, '>'],
];
const PARAGRAPH_START = /^\p{L}/u;
/** A slice that remark must read is cut at this share of the target size. */
const SLOW_READ_SHARE = 4;
const LEADING_BLANKS = /^[ \t]*/;

/** Splits a Markdown body into slices that parse to the same blocks as the whole. */
export function sliceMarkdown(text: string, threshold = SLICE_THRESHOLD, target = SLICE_TARGET, firstTarget = target): string[] {
  return [...markdownSlices(text, threshold, target, firstTarget)];
}

/** The slices of `sliceMarkdown`, each cut when it is asked for: the first ones cost only their own length. */
export function* markdownSlices(text: string, threshold = SLICE_THRESHOLD, target = SLICE_TARGET, firstTarget = target): Generator<string> {
  if (text.length < threshold) {
    yield text;
    return;
  }
  let count = 0;
  let sliceStart = 0;
  let fence: { char: string; length: number } | null = null;
  let rawHtml: string | null = null;
  let comment = false;
  let marked: string | null = null;
  let math = false;
  /** The top-level list the line is in (its items' kind, where its last item's text starts), when that is sure. */
  let list: { kind: string; content: number } | null = null;
  /** Set when the code, HTML or math being skipped lies in an item of that list: it ends with the item. */
  let nestedIn: number | null = null;
  /** The slice holds what only remark reads (a footnote call, a carriage return): several times dearer per character. */
  let slow = false;
  let previousBlank = true;
  let previousHeading = false;
  let lineStart = 0;
  while (lineStart < text.length) {
    let lineEnd = text.indexOf('\n', lineStart);
    if (lineEnd < 0) lineEnd = text.length;
    const line = text.slice(lineStart, lineEnd);
    const blank = line.trim() === '';
    const indent = blank ? 0 : columnAfter(LEADING_BLANKS.exec(line)![0]);
    if (nestedIn !== null && !blank && indent < nestedIn) {
      fence = rawHtml = marked = nestedIn = null;
      comment = math = false;
    }
    const inside = fence !== null || rawHtml !== null || comment || marked !== null || math;
    const item = inside ? null : itemLine(line);
    const size = count === 0 ? firstTarget : slow ? Math.ceil(target / SLOW_READ_SHARE) : target;
    // Within a list, before one of its items (never in the first slice, which is shown before the rest is read).
    const listCut = count > 0 && list !== null && item !== null && item.indent === 0 && item.kind === list.kind;
    if (!inside && lineStart - sliceStart >= size && (listCut || (previousBlank && (ATX_HEADING.test(line) || PARAGRAPH_START.test(line))))) {
      count++;
      yield text.slice(sliceStart, lineStart);
      sliceStart = lineStart;
      slow = false;
    }
    slow ||= line.includes('[^') || line.endsWith('\r');
    if (fence) {
      const close = FENCE_OPEN.exec(line);
      if (close && close[1][0] === fence.char && close[1].length >= fence.length && line.slice(close[0].length).trim() === '') fence = null;
    } else if (rawHtml) {
      if (line.toLowerCase().includes(`</${rawHtml}>`)) rawHtml = null;
    } else if (comment) {
      if (line.includes('-->')) comment = false;
    } else if (marked) {
      if (line.includes(marked)) marked = null;
    } else if (math) {
      if (line.trim() === '$$' || line.trimEnd().endsWith('$$')) math = false;
    } else {
      const open = FENCE_OPEN.exec(line);
      const raw = HTML_RAW_OPEN.exec(line);
      const trimmed = line.trimStart();
      if (open) fence = { char: open[1][0], length: open[1].length };
      else if (raw) rawHtml = line.toLowerCase().includes(`</${raw[1].toLowerCase()}>`) ? null : raw[1].toLowerCase();
      else if (trimmed.startsWith('<!--')) comment = !trimmed.includes('-->', 4);
      else if (trimmed.startsWith('<')) {
        const found = HTML_MARKED_OPEN.find(([open]) => open.test(line));
        if (found && !trimmed.includes(found[1], 2)) marked = found[1];
      }
      else if (trimmed.startsWith('$$')) math = !(trimmed.length > 2 && trimmed.trimEnd().endsWith('$$'));
    }
    if (!inside) {
      const opened = fence !== null || rawHtml !== null || comment || marked !== null || math;
      nestedIn = opened && list !== null && indent >= list.content ? list.content : null;
      // A list starts after a blank line or a heading; an item less indented than the last one's text is the next of the list (or starts another).
      if (item && (list ? item.indent < list.content : item.indent === 0 && (previousBlank || previousHeading))) list = { kind: item.kind, content: item.content };
      // Any other line that is not indented as the item's text may end the list (or be text the item takes lazily): the list is no longer sure.
      else if (!blank && (!list || indent < list.content)) list = null;
    }
    previousHeading = !inside && ATX_HEADING.test(line);
    previousBlank = blank;
    lineStart = lineEnd + 1;
  }
  yield text.slice(sliceStart);
}

/** Parses a Markdown body into a document, slice by slice when it is large. */
export function parseBody(ctx: Ctx, text: string, threshold = SLICE_THRESHOLD, target = SLICE_TARGET): ProseNode {
  return parseBodySourced(ctx, text, threshold, target).doc;
}

/** `parseBody` with the source range of every top-level block (null when unknown). */
export function parseBodySourced(ctx: Ctx, text: string, threshold = SLICE_THRESHOLD, target = SLICE_TARGET, read: TreeReader = fastReader): SourcedParse {
  const slices = sliceMarkdown(text, threshold, target);
  let parsed: SourcedParse;
  if (slices.length === 1) {
    parsed = parseSourced(ctx, text, 0, read);
  } else {
    const parts = new SlicedParse(ctx, readerWithDefinitions(collectDefinitions(text), read));
    for (const slice of slices) parts.add(slice);
    parsed = parts.result();
  }
  const doc = withHeadingIds(ctx, parsed.doc);
  return { doc, blocks: parsed.blocks && withNodesOf(doc, parsed.blocks), definitions: parsed.definitions };
}

/** The slices of a body loaded in parts: a small first one, then smaller ones still. */
function partSlices(text: string): Generator<string> {
  return markdownSlices(text, SLICE_THRESHOLD, REST_SLICE_TARGET, FIRST_SLICE_TARGET);
}

/**
 * Parses the first part of a prepared body for the editor of `ctx`, so the
 * task that shows it only builds and draws it.
 */
export function prepareFirstPart(prepared: PreparedText) {
  return (ctx: Ctx): void => {
    prepared.head = parseHead(ctx, partSlices(prepared.body), prepared.definitions);
  };
}

/** Name of the performance measure of each load's parse and conversion. */
export const PARSE_MEASURE = 'vaxel-parse';

/**
 * Replaces the editor's document; flush builds a fresh state (empty history, no
 * change report). A plain text is taken as it stands, not as Markdown.
 */
export function replaceDocument(
  text: string,
  flush: boolean,
  plain = false,
  loaded: (completion: LoadCompletion) => void = () => {},
  front: string | null = null,
  prepared: PreparedText | null = null,
) {
  return (ctx: Ctx): void => {
    const view = ctx.get(editorViewCtx);
    const started = performance.now();
    cancelRestLoad(view);
    if (flush && !plain && loadInParts(ctx, text, partSlices(text), loaded, prepared)) {
      performance.measure(PARSE_MEASURE, { start: started, end: performance.now() });
      return;
    }
    const { doc, blocks, definitions } = plain ? parsePlainText(ctx, text) : parseBodySourced(ctx, text);
    // The page's share of opening a document, for the benchmarks.
    performance.measure(PARSE_MEASURE, { start: started, end: performance.now() });
    if (ctx.isInjected(blockSourceCtx)) ctx.get(blockSourceCtx)?.load(text, doc, blocks, definitions, plain);
    const shown = groupedDocument(doc, groupType(ctx));
    if (!flush) {
      // The front matter changes with the body, in one step of the undo history.
      const tr = view.state.tr.replace(0, view.state.doc.content.size, new Slice(shown.content, 0, 0));
      if (docFront(tr.doc) !== front) tr.setDocAttribute(FRONT_ATTR, front);
      view.dispatch(tr);
      return;
    }
    const options = ctx.get(editorStateOptionsCtx)({ schema: ctx.get(schemaCtx), doc: shown, plugins: ctx.get(prosePluginsCtx) });
    view.updateState(EditorState.create(options));
  };
}
