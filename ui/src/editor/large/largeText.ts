// Texts past what the rich view holds (a 50 MB file, one 10 MB line) open in
// source mode in a view that draws only the lines on screen and keeps its text
// as a tree of line chunks, so opening, typing and scrolling cost what is shown,
// not the whole file. The text stays exactly as read: lines are split at "\n"
// only, so carriage returns stay where they were and an unedited file is written
// back byte for byte.
import { EditorState, Text } from '@codemirror/state';
import { EditorView, keymap } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { openSearchPanel, search, searchKeymap } from '@codemirror/search';
import { pageTurns } from '../../slicedText';
import { plainTextCounts, plainTextLook, sameText, textReader, wordsIn, wordsKnown } from './plainTextView';

/** Delay after the last change before the pane's change report (as the rich editor's). */
export const LARGE_TEXT_REPORT_MS = 200;

/**
 * Counts the words of every chunk of `text` a few at a time, with turns for the
 * page between them, so the first count of a text of megabytes (a third of a
 * second for 50 MB) never holds a frame. Resolves when `wordsIn(text)` is known.
 */
export async function countWordsAhead(text: Text): Promise<void> {
  const order: Text[] = [];
  const stack: Text[] = [text];
  while (stack.length > 0) {
    const node = stack.pop()!;
    if (wordsKnown(node)) continue;
    order.push(node);
    if (node.children) stack.push(...node.children);
  }
  const turn = pageTurns();
  // Children come after their parent in `order`: counted from the end, a node's children are known before it.
  for (let i = order.length - 1; i >= 0; i--) {
    wordsIn(order[i]);
    await turn();
  }
}

/** Characters split into lines at a time while a large text is made ready. */
const PREPARE_SLICE_CHARS = 1024 * 1024;

/** A text split into lines ahead of showing it, and the text it was made from. */
let prepared: { text: string; doc: Text } | null = null;

/**
 * Splits a text into the view's lines a slice at a time, with turns for the
 * page between slices, for the next `showLargeText` of the same text: split at
 * once, 50 MB held the page for a third of a second.
 */
export async function prepareLargeText(text: string): Promise<void> {
  let doc: Text | null = null;
  const turn = pageTurns();
  for (let start = 0; start < text.length || doc === null; ) {
    let end = Math.min(text.length, start + PREPARE_SLICE_CHARS);
    if (end < text.length) {
      const lineEnd = text.indexOf('\n', end);
      end = lineEnd < 0 ? text.length : lineEnd;
    }
    // Every slice after the first starts with its line feed, so the slices joined are the text.
    const part = Text.of(text.slice(start, end).split('\n'));
    doc = doc ? doc.append(part) : part;
    start = end;
    await turn();
  }
  prepared = { text, doc };
}

/** The lines of `text`: those made ready for it, or split now. */
function linesOf(text: string): Text | string {
  const ready = prepared;
  prepared = null;
  return ready && ready.text === text ? ready.doc : text;
}

/** A text shown in the large-text view: whole-text reads are cached, counts are per changed part. */
export interface LargeTextView {
  text(): string;
  counts(): { words: number; characters: number; selected: string };
  /** True while the words of the text as opened are still being counted ahead (counts() would count them at once). */
  countsPending(): boolean;
  isDirty(): boolean;
  /** The text's present version, to be marked saved once it is written. */
  version(): unknown;
  markSaved(version: unknown): void;
  focus(): void;
  /** Opens the view's own search (the find bar does not search this view). */
  openSearch(): void;
  destroy(): void;
}

/** What the view needs of the pane that shows it. */
export interface LargeTextHost {
  el: HTMLElement;
  editorEl: HTMLElement;
  sourceMode: boolean;
  largeText?: LargeTextView;
}

export interface LargeTextHooks {
  /** After a run of changes, once typing paused. */
  changed(): void;
  /** The caret or the selection moved. */
  selectionChanged(): void;
}

/** Shows `text` in the pane's large-text view (made on first use) in place of both other views. */
export function showLargeText(pane: LargeTextHost, text: string, hooks: LargeTextHooks): LargeTextView {
  pane.largeText?.destroy();
  const host = document.createElement('div');
  host.className = 'pane-large';
  let saved: Text;
  const read = textReader();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const view = new EditorView({
    parent: host,
    state: EditorState.create({
      doc: linesOf(text),
      extensions: [
        EditorState.lineSeparator.of('\n'),
        history(),
        search({ top: true }),
        keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap]),
        plainTextLook(),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) {
            if (timer !== undefined) clearTimeout(timer);
            timer = setTimeout(() => {
              timer = undefined;
              hooks.changed();
            }, LARGE_TEXT_REPORT_MS);
          }
          if (update.selectionSet) hooks.selectionChanged();
        }),
      ],
    }),
  });
  saved = view.state.doc;
  let counting = true;
  void countWordsAhead(saved).finally(() => {
    counting = false;
  });
  // The page's find bar works on the rich view and source mode's text; in this
  // view Ctrl+F and Ctrl+H open the view's own search, which searches the text
  // piece by piece. Caught before the page's own key handling sees them.
  const findKeys = (event: KeyboardEvent) => {
    const key = event.key.toLowerCase();
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey || (key !== 'f' && key !== 'h')) return;
    const target = event.target instanceof Node ? event.target : null;
    const inField = target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement;
    if (!(target && host.contains(target)) && !(pane.el.classList.contains('active') && !inField)) return;
    event.preventDefault();
    event.stopPropagation();
    openSearchPanel(view);
  };
  window.addEventListener('keydown', findKeys, true);
  const scroller = pane.el.querySelector('.pane-scroller');
  (scroller ?? pane.el).append(host);
  const large: LargeTextView = {
    text: () => read(view.state.doc),
    countsPending: () => counting,
    counts: () => plainTextCounts(view.state),
    isDirty: () => !sameText(view.state.doc, saved),
    version: () => view.state.doc,
    markSaved(version) {
      saved = version as Text;
    },
    focus: () => view.focus(),
    openSearch: () => openSearchPanel(view),
    destroy() {
      if (timer !== undefined) clearTimeout(timer);
      window.removeEventListener('keydown', findKeys, true);
      view.destroy();
      host.remove();
      if (pane.largeText !== large) return;
      pane.largeText = undefined;
      pane.sourceMode = false;
      pane.editorEl.hidden = false;
    },
  };
  pane.largeText = large;
  return large;
}
