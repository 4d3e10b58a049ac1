// Source mode's text view: CodeMirror, which lays out only the lines on screen,
// so showing a megabyte and putting its caret in the middle costs a screenful
// (a textarea laid the whole text out first: two seconds for 1 MB). Keys are
// those of a plain text field: Enter inserts a bare line feed, Tab leaves the
// field, and the undo keys work on the view's own history.
import { EditorSelection, EditorState, type Extension, type Text } from '@codemirror/state';
import { EditorView, drawSelection, keymap } from '@codemirror/view';
import { history, insertNewline, redo, standardKeymap, undo } from '@codemirror/commands';
import { plainTextCounts, plainTextLook, sameText, textReader } from './large/plainTextView';
import type { SourceText, SourceTextHooks } from './sourceText';

/** Undo steps kept (the history trims itself back to this many a few steps past it). */
export const MAX_UNDO_STEPS = 200;
/** Inputs closer together than this are one undo step. */
export const UNDO_MERGE_MS = 250;

/** Builds the view inside `host`, empty until `setValue`. */
export function createSourceView(host: HTMLElement, hooks: SourceTextHooks): SourceText {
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
    EditorView.updateListener.of((update) => {
      if (update.docChanged) hooks.input();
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
    setValue(text) {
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
      if (starts.length === 0) return;
      view.dispatch({ changes: starts.map((from) => ({ from, to: from + length, insert: text })), userEvent: 'input.replace.all' });
    },
    focus: () => view.focus(),
    hasFocus: () => view.hasFocus,
    counts: () => plainTextCounts(view.state),
  };
}
