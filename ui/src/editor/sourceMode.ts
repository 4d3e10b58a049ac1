// Source mode: a pane shows its whole text in a plain-text view instead of the
// rich editor. The two views share no coordinates, so the caret is carried
// across by the text around it; the text view keeps an undo history of its own.
import { Selection } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { editorViewCtx } from '@milkdown/kit/core';
import { editorView } from './editor';
import { keptFrontMatter, splitFrontMatter } from './markdown/frontMatter';
import { showError, showToast } from '../shell/toast';
import { activePane, documentTitle, ensureSourceText, isPlainTextPath, paneHooks, panes, paneText, scheduleStatusCounts, setFrontMatter, setPaneMarkdown, type Pane } from './pane';
import { loadSourceView, sourceViewLoaded } from './sourceTextLoading';
import { rereadChangedBlocks } from './sourceReread';
import { hideMarkers } from './editing/editingExperience';

/** Context lengths tried when looking for the caret's text, longest first. */
const CONTEXT_LENGTHS = [24, 12, 6] as const;
const MAX_CONTEXT = 24;
const MIN_CONTEXT_CHARS = 3;
/** Characters of Markdown syntax: a caret context stops at them ("$" too: a formula is one leaf in the editor). */
const SYNTAX_CHARS = new Set(['*', '_', '`', '~', '[', ']', '(', ')', '<', '>', '#', '|', '\\', '$']);

/** Occurrences of `key` in `text` (overlapping ones counted) that end at or before `limit`. */
export function countOccurrences(text: string, key: string, limit = text.length): number {
  let count = 0;
  for (let at = text.indexOf(key); at !== -1 && at + key.length <= limit; at = text.indexOf(key, at + 1)) count += 1;
  return count;
}

/** Where the (n+1)-th occurrence of `key` starts (overlapping ones counted), or -1. */
export function nthOccurrence(text: string, key: string, n: number): number {
  let at = text.indexOf(key);
  for (let seen = 0; at !== -1 && seen < n; seen += 1) at = text.indexOf(key, at + 1);
  return at;
}

/** Text of a textblock without its inline leaves, and the position of each text character. */
function blockText(block: ProseNode): string {
  return block.textBetween(0, block.content.size, undefined, '');
}

/**
 * The document position of character `offset` of a textblock's text as
 * `blockText` reads it: an inline leaf counts with its own text (a soft line
 * break's line feed), or as nothing.
 */
function positionInBlock(block: ProseNode, blockPos: number, offset: number): number {
  let remaining = offset;
  let result = blockPos + 1 + block.content.size;
  let found = false;
  block.forEach((child, childOffset) => {
    if (found) return;
    const length = child.isText ? child.text!.length : (child.type.spec.leafText?.(child).length ?? 0);
    if (child.isText ? remaining <= length : remaining < length) {
      result = blockPos + 1 + childOffset + (child.isText ? remaining : 0);
      found = true;
    } else {
      remaining -= length;
    }
  });
  return result;
}

/** The editor caret as an offset in the full text, found by the words around it. */
export function caretToSourceOffset(pane: Pane, text: string): number {
  const { doc, selection } = editorView(pane.editor).state;
  const $caret = selection.$from;
  const block = $caret.parent;
  const blockStart = $caret.start() - 1;
  const own = blockText(block);
  const o = block.textBetween(0, $caret.parentOffset, undefined, '').length;
  const atStart = o === 0;
  const context = atStart ? own.slice(0, MAX_CONTEXT) : own.slice(Math.max(0, o - MAX_CONTEXT), o);
  for (const length of CONTEXT_LENGTHS) {
    const key = atStart ? context.slice(0, length) : context.slice(-length);
    if (key.trim().length < MIN_CONTEXT_CHARS) break;
    let n = 0;
    doc.descendants((node, pos) => {
      if (pos >= blockStart) return false;
      if (node.isTextblock) {
        n += countOccurrences(blockText(node), key);
        return false;
      }
      return true;
    });
    if (!atStart) n += countOccurrences(own, key, o - 1);
    const at = nthOccurrence(text, key, n);
    if (at !== -1) return atStart ? at : at + key.length;
  }
  return Math.round((selection.from / Math.max(1, doc.content.size)) * text.length);
}

function isSyntax(char: string): boolean {
  return SYNTAX_CHARS.has(char);
}

/** The editor position that a source-text offset maps to (before clamping and selection). */
export function sourceOffsetToPosition(doc: ProseNode, text: string, offset: number): number {
  // Source mode's text has none; a text from a file may.
  const crlf = text.includes('\r');
  const normalized = crlf ? text.replace(/\r\n?/g, '\n') : text;
  const normalOffset = crlf ? text.slice(0, offset).replace(/\r\n?/g, '\n').length : Math.min(Math.max(offset, 0), text.length);
  const body = splitFrontMatter(normalized).body;
  const o = Math.max(0, normalOffset - (normalized.length - body.length));
  const lineStart = body.lastIndexOf('\n', o - 1) + 1;
  let lineEnd = body.indexOf('\n', o);
  if (lineEnd === -1) lineEnd = body.length;
  let beforeStart = o;
  while (beforeStart > lineStart && !isSyntax(body[beforeStart - 1])) beforeStart -= 1;
  let afterEnd = o;
  while (afterEnd < lineEnd && !isSyntax(body[afterEnd])) afterEnd += 1;
  const before = body.slice(beforeStart, o);
  const after = body.slice(o, afterEnd);
  const modeAfter = before.trim().length < MIN_CONTEXT_CHARS;
  const key = modeAfter ? after.slice(0, MAX_CONTEXT) : before.slice(-MAX_CONTEXT);
  let target = Math.round((o / Math.max(1, body.length)) * doc.content.size);
  if (key.trim().length < MIN_CONTEXT_CHARS) return target;
  let n = countOccurrences(body, key, modeAfter ? o : o - 1);
  let found = false;
  doc.descendants((node, pos) => {
    if (found) return false;
    if (!node.isTextblock) return true;
    const own = blockText(node);
    const count = countOccurrences(own, key);
    if (n < count) {
      const at = nthOccurrence(own, key, n);
      target = positionInBlock(node, pos, modeAfter ? at : at + key.length);
      found = true;
    } else {
      n -= count;
    }
    return false;
  });
  return target;
}

/** Puts the editor caret where the source-text offset was, centred in the pane. */
export function placeCaretFromSource(pane: Pane, text: string, offset: number): void {
  const view = editorView(pane.editor);
  const { doc } = view.state;
  const target = Math.min(sourceOffsetToPosition(doc, text, offset), doc.content.size);
  view.dispatch(view.state.tr.setSelection(Selection.near(doc.resolve(target))).scrollIntoView());
  view.focus();
  const scroller = pane.el.querySelector<HTMLElement>('.pane-scroller');
  if (!scroller) return;
  requestAnimationFrame(() => {
    let caretTop: number;
    try {
      caretTop = view.coordsAtPos(view.state.selection.head).top;
    } catch {
      return; // no layout (the pane was hidden or closed meanwhile)
    }
    const box = scroller.getBoundingClientRect();
    scroller.scrollTop += caretTop - box.top - box.height / 2;
  });
}

/** Runs one part of a switch as a named performance measure (read by bench/source_mode). */
function timed<T>(part: string, run: () => T): T {
  const start = performance.now();
  try {
    return run();
  } finally {
    performance.measure(`vaxel-source-${part}`, { start });
  }
}

/**
 * Hands an edited source text back to the editor as one undoable change:
 * only the blocks the edit touched are read again where that can be done,
 * otherwise the whole text.
 */
export function applySourceText(pane: Pane, text: string): void {
  const normalized = text.includes('\r') ? text.replace(/\r\n?/g, '\n') : text;
  if (!isPlainTextPath(pane.path)) {
    const { front, body } = splitFrontMatter(normalized);
    const [oldFront, oldKept] = [pane.front, pane.frontKept];
    // The editor's change report reads them, as after a whole load.
    pane.front = front;
    pane.frontKept = keptFrontMatter(normalized);
    if (pane.editor.action(rereadChangedBlocks(body, front))) {
      setFrontMatter(pane, front);
      pane.editor.action((ctx) => hideMarkers(ctx.get(editorViewCtx)));
      return;
    }
    [pane.front, pane.frontKept] = [oldFront, oldKept];
  }
  setPaneMarkdown(pane, text, false);
}

/** Switches a pane between the rich editor (false) and its Markdown source (true). */
export function toggleSourceMode(pane: Pane, on: boolean): void {
  if (on === pane.sourceMode) return;
  if (pane.largeText) {
    showToast(`${documentTitle(pane)} stays in source mode: it is too large for the rich view.`);
    return;
  }
  if (on && !sourceViewLoaded()) {
    // Only before the view's module is in (it is asked for once the window painted): entered when it is.
    loadSourceView().then(() => {
      if (panes.includes(pane)) toggleSourceMode(pane, true);
    }, showError);
    return;
  }
  const source = ensureSourceText(pane);
  let offset: number;
  let text = '';
  if (on) {
    text = timed('serialize', () => paneText(pane));
    offset = timed('caret', () => caretToSourceOffset(pane, text));
  } else {
    offset = source.selection().start;
    text = source.value();
    // An unedited text goes back as it came: the editor keeps its state and its history.
    if (!source.equals(enteredWith.get(pane) ?? '')) timed('parse', () => applySourceText(pane, text));
    else pane.frontEl.hidden = pane.front === null;
    enteredWith.delete(pane);
  }
  pane.sourceMode = on;
  pane.editorEl.hidden = on;
  pane.sourceEl.hidden = !on;
  if (on) {
    // The front matter is part of the source text; its box would be a second copy.
    pane.frontEl.hidden = true;
    // Shown first, so the view measures itself in its place; its history starts empty.
    timed('fill', () => source.setValue(text));
    enteredWith.set(pane, text);
    source.focus();
    timed('centre', () => source.centre(offset));
  } else {
    // Its text is the editor's now; the view lets go of it.
    source.setValue('');
    timed('caret', () => placeCaretFromSource(pane, text, offset));
    if (pane === activePane()) paneHooks().outline.rebuild();
  }
  if (pane === activePane()) {
    paneHooks().findBar.refresh();
    scheduleStatusCounts();
  }
}

/** Text handed to the source view on entering, to tell whether anything was edited there. */
const enteredWith = new WeakMap<Pane, string>();
