// What source mode's view and the view of texts past the rich view share: a
// CodeMirror view that draws only the lines on screen and keeps its text as a
// tree of line chunks, so a megabyte costs what is shown, not its length.
// Counts, whole-text reads and comparisons follow the tree: a chunk an edit did
// not touch is shared between versions and never read again.
import type { EditorState, Extension, Text } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { countWords } from '../../shell/status';

/** Words per chunk of the text tree: unchanged chunks are shared between versions, so a count is made once. */
const chunkWords = new WeakMap<Text, number>();

/** True when the words of `text` are counted already (asking costs nothing). */
export function wordsKnown(text: Text): boolean {
  return chunkWords.has(text);
}

/** Words in a text, counted per chunk (words never cross lines, and chunks hold whole lines). */
export function wordsIn(text: Text): number {
  const known = chunkWords.get(text);
  if (known !== undefined) return known;
  const count = text.children
    ? text.children.reduce((sum, child) => sum + wordsIn(child), 0)
    : countWords(text.sliceString(0));
  chunkWords.set(text, count);
  return count;
}

/** The status bar's counts of a view's text and its main selection. */
export function plainTextCounts(state: EditorState): { words: number; characters: number; selected: string } {
  const { doc, selection } = state;
  const main = selection.main;
  const selected = main.empty ? '' : doc.sliceString(main.from, main.to);
  return { words: wordsIn(doc), characters: doc.length, selected };
}

/** True when two versions hold the same text; shared chunks are skipped, so an unedited text answers at once. */
export function sameText(a: Text, b: Text): boolean {
  return a === b || a.eq(b);
}

/** The whole text of the versions of a view's text, joined once per version. */
export function textReader(): (doc: Text) => string {
  let last: { doc: Text; text: string } | null = null;
  return (doc) => {
    if (last?.doc !== doc) last = { doc, text: doc.toString() };
    return last.text;
  };
}

/** How both views show the text: wrapped lines, no spell checking, named for assistive technology. */
export function plainTextLook(): Extension {
  return [EditorView.lineWrapping, EditorView.contentAttributes.of({ spellcheck: 'false', 'aria-label': 'Markdown source' })];
}
