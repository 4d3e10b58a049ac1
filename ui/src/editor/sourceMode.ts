// Source mode: a pane shows its whole text in a textarea instead of the rich
// editor. The two views share no coordinates, so the caret is carried across by
// the text around it; the textarea keeps an undo history of its own.
import { Selection } from '@milkdown/kit/prose/state';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { editorViewCtx } from '@milkdown/kit/core';
import { editorView } from './editor';
import { keptFrontMatter, splitFrontMatter } from './markdown/frontMatter';
import { showToast } from '../shell/toast';
import { activePane, documentTitle, isPlainTextPath, paneHooks, paneText, scheduleStatusCounts, setFrontMatter, setPaneMarkdown, type Pane } from './pane';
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

/** The editor position that a textarea offset maps to (before clamping and selection). */
export function sourceOffsetToPosition(doc: ProseNode, text: string, offset: number): number {
  // A textarea's value has none; a text from a file may.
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

/** Puts the editor caret where the textarea offset was, centred in the pane. */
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

/** Mirrored so that a text offset can be measured in the textarea's own layout. */
const MIRRORED_STYLES = [
  'fontFamily',
  'fontSize',
  'fontWeight',
  'lineHeight',
  'letterSpacing',
  'tabSize',
  'paddingTop',
  'paddingRight',
  'paddingBottom',
  'paddingLeft',
  'borderLeftWidth',
  'borderRightWidth',
  'boxSizing',
] as const;

/** Beyond this offset a mirror would lay out a large text a second time; the top is computed instead. */
const MIRROR_LIMIT = 20_000;

/** The top of `start` in the textarea's text, measured in a mirror of its layout. */
function measuredTop(textarea: HTMLTextAreaElement, style: CSSStyleDeclaration, start: number): number {
  const mirror = document.createElement('div');
  for (const name of MIRRORED_STYLES) mirror.style[name] = style[name];
  Object.assign(mirror.style, {
    position: 'absolute',
    visibility: 'hidden',
    top: '0',
    left: '-10000px',
    whiteSpace: 'pre-wrap',
    overflowWrap: 'break-word',
    width: `${textarea.clientWidth}px`,
  });
  mirror.textContent = textarea.value.slice(0, start);
  const marker = document.createElement('span');
  marker.textContent = '\u200b';
  mirror.append(marker);
  document.body.append(mirror);
  const top = marker.offsetTop;
  mirror.remove();
  return top;
}

/** Visual lines of one text line wrapped at blanks to `perLine` characters, up to `column`. */
export function wrappedLines(line: string, perLine: number, column = line.length): number {
  let count = 1;
  let from = 0;
  while (line.length - from > perLine) {
    const blank = line.lastIndexOf(' ', from + perLine);
    const next = blank > from ? blank + 1 : from + perLine;
    if (next > column) break;
    from = next;
    count += 1;
  }
  return count;
}

/** The top of `start` computed from the textarea's monospace line wrapping (for large texts). */
function computedTop(textarea: HTMLTextAreaElement, style: CSSStyleDeclaration, start: number): number {
  const fontSize = parseFloat(style.fontSize) || 14;
  const lineHeight = parseFloat(style.lineHeight) || fontSize * 1.2;
  const context = document.createElement('canvas').getContext('2d');
  let charWidth = fontSize * 0.6;
  if (context) {
    context.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    charWidth = context.measureText('0123456789').width / 10 || charWidth;
  }
  const inner = textarea.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
  const perLine = Math.max(1, Math.floor(inner / charWidth));
  const text = textarea.value;
  let lines = 0;
  let lineStart = 0;
  for (let end = text.indexOf('\n'); end !== -1 && end < start; end = text.indexOf('\n', lineStart)) {
    lines += wrappedLines(text.slice(lineStart, end), perLine);
    lineStart = end + 1;
  }
  let lineEnd = text.indexOf('\n', lineStart);
  if (lineEnd === -1) lineEnd = text.length;
  lines += wrappedLines(text.slice(lineStart, lineEnd), perLine, start - lineStart) - 1;
  return (parseFloat(style.paddingTop) || 0) + lines * lineHeight;
}

/** Selects start…end in the textarea and scrolls so that `start` sits at its vertical centre. */
export function scrollCaretToCentre(textarea: HTMLTextAreaElement, start: number, end = start): void {
  textarea.setSelectionRange(start, end);
  const style = getComputedStyle(textarea);
  const top = start <= MIRROR_LIMIT ? measuredTop(textarea, style, start) : computedTop(textarea, style, start);
  textarea.scrollTop = Math.max(0, top - textarea.clientHeight / 2);
}

export const MAX_UNDO_SNAPSHOTS = 200;
export const UNDO_MERGE_MS = 250;

interface Snapshot {
  value: string;
  start: number;
  end: number;
}

export interface TextareaUndo {
  /** Forgets the history down to the present state. */
  reset(): void;
  undo(): void;
  redo(): void;
}

/** The textarea's own undo history: bursts of typing are one step, at most 200 steps. */
export function createTextareaUndo(textarea: HTMLTextAreaElement, now: () => number = () => performance.now()): TextareaUndo {
  let snapshots: Snapshot[] = [];
  let index = 0;
  let lastInput = 0;
  let applying = false;
  const snapshot = (): Snapshot => ({ value: textarea.value, start: textarea.selectionStart, end: textarea.selectionEnd });

  const reset = () => {
    snapshots = [snapshot()];
    index = 0;
    lastInput = 0;
  };
  const apply = (target: number) => {
    index = target;
    lastInput = 0;
    const { value, start, end } = snapshots[target];
    applying = true;
    try {
      textarea.value = value;
      textarea.setSelectionRange(start, end);
      textarea.dispatchEvent(new Event('input', { bubbles: true }));
    } finally {
      applying = false;
    }
  };
  const undo = () => apply(Math.max(0, index - 1));
  const redo = () => apply(Math.min(snapshots.length - 1, index + 1));

  textarea.addEventListener('input', () => {
    if (applying) return;
    snapshots.length = index + 1;
    const time = now();
    if (time - lastInput < UNDO_MERGE_MS && index > 0) {
      snapshots[index] = snapshot();
    } else {
      snapshots.push(snapshot());
      if (snapshots.length > MAX_UNDO_SNAPSHOTS) snapshots.shift();
      index = snapshots.length - 1;
    }
    lastInput = time;
  });
  textarea.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    const isRedo = key === 'y' || (key === 'z' && event.shiftKey);
    const isUndo = key === 'z' && !event.shiftKey;
    if (!isRedo && !isUndo) return;
    event.preventDefault();
    if (isRedo) redo();
    else undo();
  });
  reset();
  return { reset, undo, redo };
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

/** Text handed to the textarea on entering, to tell whether anything was edited there. */
const enteredWith = new WeakMap<Pane, string>();
const undoInstalled = new WeakSet<Pane>();

/** Switches a pane between the rich editor (false) and its Markdown source (true). */
export function toggleSourceMode(pane: Pane, on: boolean): void {
  if (on === pane.sourceMode) return;
  if (pane.largeText) {
    showToast(`${documentTitle(pane)} stays in source mode: it is too large for the rich view.`);
    return;
  }
  const area = pane.sourceEl;
  let offset: number;
  if (on) {
    const text = timed('serialize', () => paneText(pane));
    timed('fill', () => (area.value = text));
    enteredWith.set(pane, text);
    if (!undoInstalled.has(pane)) {
      pane.sourceUndo = createTextareaUndo(area);
      undoInstalled.add(pane);
    }
    pane.sourceUndo.reset();
    offset = timed('caret', () => caretToSourceOffset(pane, text));
  } else {
    offset = area.selectionStart;
    // An unedited text goes back as it came: the editor keeps its state and its history.
    if (area.value !== enteredWith.get(pane)) timed('parse', () => applySourceText(pane, area.value));
    else pane.frontEl.hidden = pane.front === null;
    enteredWith.delete(pane);
  }
  pane.sourceMode = on;
  pane.editorEl.hidden = on;
  area.hidden = !on;
  // The front matter is part of the source text; its box would be a second copy.
  if (on) pane.frontEl.hidden = true;
  if (on) {
    area.focus();
    timed('centre', () => scrollCaretToCentre(area, offset));
  } else {
    timed('caret', () => placeCaretFromSource(pane, area.value, offset));
    if (pane === activePane()) paneHooks().outline.rebuild();
  }
  if (pane === activePane()) {
    paneHooks().findBar.refresh();
    scheduleStatusCounts();
  }
}
