// Source mode's text view: CodeMirror, which lays out only the lines on screen,
// so showing a megabyte and putting its caret in the middle costs a screenful
// (a textarea laid the whole text out first: two seconds for 1 MB). Keys are
// those of a plain text field: Enter inserts a bare line feed, Tab leaves the
// field, and the undo keys work on the view's own history.
import { EditorSelection, EditorState, StateEffect, type Extension, type Range, type Text } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, drawSelection, keymap, type DecorationSet, type ViewUpdate } from '@codemirror/view';
import { history, insertNewline, redo, standardKeymap, undo } from '@codemirror/commands';
import { plainTextCounts, plainTextLook, sameText, textReader } from './large/plainTextView';
import type { SourceText, SourceTextHooks, TextChange } from './sourceText';
import { firstIndexWhereNot } from '../firstIndex';

/** Undo steps kept (the history trims itself back to this many a few steps past it). */
export const MAX_UNDO_STEPS = 200;
/** Inputs closer together than this are one undo step. */
export const UNDO_MERGE_MS = 250;

const matchMark = Decoration.mark({ class: 'search-match' });
const currentMark = Decoration.mark({ class: 'search-match search-current' });
/** Tells the view that the matches to mark were replaced. */
const matchesChanged = StateEffect.define<null>();

/** The find bar's matches: ascending starts, one length, the current one's start (-1 for none). */
interface Matches {
  starts: readonly number[];
  length: number;
  current: number;
}

const NO_MATCHES: Matches = { starts: [], length: 0, current: -1 };

/** Marks for the matches on screen only: a list of thousands costs two binary searches per drawn range. */
function matchMarks(view: EditorView, matches: Matches): DecorationSet {
  const { starts, length, current } = matches;
  if (starts.length === 0 || length === 0) return Decoration.none;
  const size = view.state.doc.length;
  const marks: Range<Decoration>[] = [];
  let next = 0;
  for (const { from, to } of view.visibleRanges) {
    let i = Math.max(next, firstIndexWhereNot(starts.length, (k) => starts[k] + length <= from));
    for (; i < starts.length && starts[i] < to; i++) {
      const end = Math.min(starts[i] + length, size);
      if (end > starts[i]) marks.push((starts[i] === current ? currentMark : matchMark).range(starts[i], end));
    }
    next = i;
  }
  return Decoration.set(marks);
}

/** The one stretch that holds all of an update's changes. */
function changedSpan(update: ViewUpdate): TextChange {
  let from = update.startState.doc.length;
  let to = 0;
  let end = 0;
  update.changes.iterChangedRanges((fromA, toA, _fromB, toB) => {
    from = Math.min(from, fromA);
    to = Math.max(to, toA);
    end = Math.max(end, toB);
  });
  return { from, to, inserted: end - from };
}

/** Builds the view inside `host`, empty until `setValue`. */
export function createSourceView(host: HTMLElement, hooks: SourceTextHooks): SourceText {
  let matches = NO_MATCHES;
  let destroyed = false;
  const matchLayer = ViewPlugin.define(
    (view) => {
      const layer = {
        decorations: matchMarks(view, matches),
        update(update: ViewUpdate) {
          const replaced = update.transactions.some((tr) => tr.effects.some((effect) => effect.is(matchesChanged)));
          if (replaced || update.docChanged || update.viewportChanged) layer.decorations = matchMarks(update.view, matches);
        },
      };
      return layer;
    },
    { decorations: (layer) => layer.decorations },
  );
  const extensions: Extension = [
    // Any two inputs in quick succession are one step, wherever they are (not only adjacent ones).
    history({ minDepth: MAX_UNDO_STEPS, newGroupDelay: UNDO_MERGE_MS, joinToEvent: () => true }),
    keymap.of([
      { key: 'Enter', run: insertNewline },
      { key: 'Mod-z', run: undo, preventDefault: true },
      { key: 'Mod-y', run: redo, preventDefault: true },
      { key: 'Mod-Shift-z', run: redo, preventDefault: true },
      ...standardKeymap,
    ]),
    plainTextLook(),
    // Drawn by the view, the selection stays in sight while the find bar has the focus (a match found is selected).
    drawSelection(),
    matchLayer,
    EditorView.updateListener.of((update) => {
      if (update.docChanged) hooks.input(changedSpan(update));
      if (update.docChanged || update.selectionSet) hooks.selection();
    }),
  ];
  // Line ends: the page's texts hold line feeds only (a file's own ends are put
  // back when it is written), and the view reads "\r\n" or "\r" as a line end and
  // writes "\n", as a textarea does with a pasted text.
  const stateOf = (text: string) => EditorState.create({ doc: text, extensions });
  const view = new EditorView({ parent: host, state: stateOf('') });
  const read = textReader();
  let given: { text: string; doc: Text } = { text: '', doc: view.state.doc };
  const clamp = (at: number) => Math.max(0, Math.min(at, view.state.doc.length));

  return {
    value: () => read(view.state.doc),
    length: () => view.state.doc.length,
    slice: (from, to) => view.state.sliceDoc(from, to),
    setValue(text) {
      matches = NO_MATCHES;
      view.setState(stateOf(text));
      given = { text, doc: view.state.doc };
    },
    equals(text) {
      const doc = view.state.doc;
      if (doc.length !== text.length) return false;
      if (text === given.text) return sameText(doc, given.doc);
      return read(doc) === text;
    },
    selection() {
      const { from, to } = view.state.selection.main;
      return { start: from, end: to };
    },
    centre(start, end = start) {
      view.dispatch({
        selection: EditorSelection.single(clamp(start), clamp(end)),
        effects: EditorView.scrollIntoView(clamp(start), { y: 'center' }),
        userEvent: 'select',
      });
    },
    replace(from, to, text) {
      const insert = view.state.toText(text);
      view.dispatch({
        changes: { from: clamp(from), to: clamp(to), insert },
        selection: { anchor: clamp(from) + insert.length },
        scrollIntoView: true,
        userEvent: 'input.replace',
      });
    },
    replaceEach(starts, length, text) {
      const size = view.state.doc.length;
      const changes = starts.filter((from) => from >= 0 && from + length <= size).map((from) => ({ from, to: from + length, insert: text }));
      if (changes.length > 0) view.dispatch({ changes, userEvent: 'input.replace.all' });
    },
    showMatches(starts, length, current) {
      matches = { starts, length, current };
      // Asked for while the view is still applying a change (the find bar follows each input): drawn right after it.
      queueMicrotask(() => {
        if (!destroyed) view.dispatch({ effects: matchesChanged.of(null) });
      });
    },
    focus: () => view.focus(),
    hasFocus: () => view.hasFocus,
    counts: () => plainTextCounts(view.state),
    destroy() {
      destroyed = true;
      view.destroy();
    },
  };
}
