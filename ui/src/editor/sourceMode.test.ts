import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { editorView } from './editor';
import { NO_PANE_HOOKS, createPane, panes, paneText, setPaneHooks, setPaneMarkdown, type Pane } from './pane';
import { clearActivePane } from './pane';
import { caretToSourceOffset, sourceOffsetToPosition, toggleSourceMode } from './sourceMode';
import { loadSourceView } from './sourceTextLoading';
import { EditorView } from '@codemirror/view';
import { fileBridge, loadPageMarkup } from '../testPage';
import { mathPlugins } from './math/math';

setPaneHooks({ ...NO_PANE_HOOKS, editorPlugins: { ...NO_PANE_HOOKS.editorPlugins, math: mathPlugins } });

let pane: Pane;

beforeEach(async () => {
  await loadSourceView();
  // Status counts and caret centring run on timers: never after the test's page is gone.
  vi.useFakeTimers();
  panes.length = 0;
  clearActivePane();
  loadPageMarkup();
  fileBridge();
  pane = await createPane();
  document.getElementById('panes')!.append(pane.el);
  panes.push(pane);
});

afterEach(() => {
  vi.clearAllTimers();
  vi.useRealTimers();
});

function load(text: string): void {
  setPaneMarkdown(pane, text, true);
}

/** Puts the editor caret after the n-th occurrence (0-based) of `marker` in the document's text. */
function caretAfter(marker: string, nth = 0): void {
  const view = editorView(pane.editor);
  let seen = 0;
  let target = -1;
  view.state.doc.descendants((node, pos) => {
    if (target !== -1 || !node.isText) return;
    let at = node.text!.indexOf(marker);
    while (at !== -1) {
      if (seen === nth) {
        target = pos + at + marker.length;
        return;
      }
      seen += 1;
      at = node.text!.indexOf(marker, at + 1);
    }
  });
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, target)));
}

describe('caret from the editor to the source', () => {
  it.each([
    // [document, marker the caret follows, its ordinal, text expected right before the offset]
    ['# Title\n\nSome **bold** words here.\n', ' words he', 0, 'Some **bold** words he'],
    ['alpha beta gamma\n\nalpha beta gamma delta\n', 'alpha beta gamma', 1, 'alpha beta gamma\n\nalpha beta gamma'],
    ['---\ntitle: x\n---\n\nbody text here\n', 'body te', 0, 'body te'],
  ])('%j', (text, marker, nth, before) => {
    load(text);
    caretAfter(marker, nth);
    const full = paneText(pane);
    expect(full.slice(0, caretToSourceOffset(pane, full)).endsWith(before)).toBe(true);
  });

  it('a caret at the start of a paragraph whose words occur earlier finds the same ordinal', () => {
    load('repeat me now\n\nrepeat me now\n\nrepeat me now\n');
    const view = editorView(pane.editor);
    const third = view.state.doc.child(0).nodeSize + view.state.doc.child(1).nodeSize + 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, third)));
    const full = paneText(pane);
    expect(caretToSourceOffset(pane, full)).toBe(full.lastIndexOf('repeat me now'));
  });
});

describe('caret from the source to the editor', () => {
  it.each([
    // [source, offset marker (caret right after it), expected text before the editor caret in its block]
    ['Some **bold** words here.', 'Some **bold**', 'Some bold'],
    ['one two three\n\none two three four', 'one two three\n\none two', 'one two'],
    ['---\na: b\n---\n\nfront then body', 'front then', 'front then'],
    ['Text with $x^2$ and more words', 'and more', 'Text with  and more'],
  ])('%j', (source, marker, expected) => {
    load(source);
    const doc = editorView(pane.editor).state.doc;
    const pos = sourceOffsetToPosition(doc, source, source.indexOf(marker) + marker.length);
    const $pos = doc.resolve(pos);
    expect($pos.parent.textBetween(0, $pos.parentOffset, undefined, '')).toBe(expected);
  });

  it('falls back to the proportional position when the context is too short', () => {
    load('a\n\nb\n\nc\n');
    const doc = editorView(pane.editor).state.doc;
    const source = 'a\n\nb\n\nc\n';
    expect(sourceOffsetToPosition(doc, source, 3)).toBe(Math.round((3 / source.length) * doc.content.size));
  });
});

describe('toggling source mode', () => {
  it('goes and comes back without a change or an undo step when nothing was edited', async () => {
    const text = '# Doc\n\nA *b* $x$ [l](u)\n\n- one\n- two\n';
    load(text);
    const { undoDepth } = await import('@milkdown/kit/prose/history');
    const view = editorView(pane.editor);
    view.dispatch(view.state.tr.setMeta('settle', true)); // lets the trailing paragraph appear first
    const before = view.state;
    toggleSourceMode(pane, true);
    expect(pane.sourceEl.hidden).toBe(false);
    expect(pane.editorEl.hidden).toBe(true);
    expect(pane.source!.value()).toBe(paneText(pane));
    expect(pane.source!.hasFocus()).toBe(true);
    toggleSourceMode(pane, false);
    const after = editorView(pane.editor).state;
    expect(after.doc.toJSON()).toEqual(before.doc.toJSON());
    expect(undoDepth(after)).toBe(undoDepth(before));
    expect(pane.sourceEl.hidden).toBe(true);
  });

  it('hands an edit back as one undoable step, front matter included', async () => {
    const { undo } = await import('@milkdown/kit/prose/history');
    load('first\n');
    toggleSourceMode(pane, true);
    const source = pane.source!;
    source.replace(0, source.value().length, '---\nk: v\n---\n\nfirst\n\nsecond\n');
    toggleSourceMode(pane, false);
    expect(pane.front).toBe('k: v');
    expect(pane.frontEl.hidden).toBe(false);
    const view = editorView(pane.editor);
    expect(view.state.doc.textContent).toBe('firstsecond');
    let undone = view.state;
    undo(view.state, (tr) => (undone = view.state.apply(tr)));
    expect(undone.doc.textContent).toBe('first');
  });
});

describe('the source view', () => {
  /** The view of the pane's source text, typed into as its input handler types (at the end, `gap` ms after the last key). */
  function sourceView() {
    const view = EditorView.findFromDOM(pane.sourceEl)!;
    const type = (text: string, gap: number) => {
      vi.setSystemTime(Date.now() + gap);
      const end = view.state.doc.length;
      view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length }, userEvent: 'input.type' });
    };
    const key = (k: string, shift = false) =>
      view.contentDOM.dispatchEvent(new KeyboardEvent('keydown', { key: k, keyCode: k.toUpperCase().charCodeAt(0), ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true }));
    return { view, type, key, text: () => pane.source!.value() };
  }

  it('merges a burst, undoes and redoes it by keys, drops redo steps after a new edit, and starts empty at each entry', () => {
    load('start\n');
    pane.savedMarkdown = 'start\n';
    toggleSourceMode(pane, true);
    const { type, key, text } = sourceView();
    key('z');
    expect(text()).toBe('start\n');
    type('a', 1000);
    type('b', 100);
    type('c', 100);
    expect(pane.dirty).toBe(true);
    type('!', 1000);
    key('z');
    expect(text()).toBe('start\nabc');
    key('z');
    expect(text()).toBe('start\n');
    // Back to the text as saved: clean again, told by the view without reading the text.
    expect(pane.dirty).toBe(false);
    key('y');
    expect(text()).toBe('start\nabc');
    key('Z', true);
    expect(text()).toBe('start\nabc!');
    key('z');
    key('z');
    type('x', 1000);
    key('y');
    expect(text()).toBe('start\nx');
    toggleSourceMode(pane, false);
    toggleSourceMode(pane, true);
    const entered = pane.source!.value();
    expect(entered).toContain('x');
    sourceView().key('z');
    expect(pane.source!.value()).toBe(entered);
  });

  it('keeps about 200 steps', () => {
    load('');
    toggleSourceMode(pane, true);
    const { type, key, text } = sourceView();
    const before = text();
    for (let i = 0; i < 250; i += 1) type(`${i % 10}`, 1000);
    for (let i = 0; i < 300; i += 1) key('z');
    const undone = 250 - (text().length - before.length);
    expect(undone).toBeGreaterThanOrEqual(200);
    expect(undone).toBeLessThanOrEqual(220);
  });

  it('reads any line end as a line feed, as a text field does', () => {
    load('x\n');
    toggleSourceMode(pane, true);
    pane.source!.replace(0, 1, 'a\r\nb\rc');
    expect(pane.source!.value()).toBe('a\nb\nc\n');
    expect(pane.source!.selection()).toEqual({ start: 5, end: 5 });
  });
});
