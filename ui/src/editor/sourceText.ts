// What the page knows of source mode's text view: a small interface, so that
// the pane, find, dirtiness and the status bar never touch the view itself. The
// view is CodeMirror (sourceView.ts), loaded by sourceTextLoading.ts.

/** Source mode's text, its selection and its own undo history. */
export interface SourceText {
  /** The whole text (line feeds only). */
  value(): string;
  /** Its length, and from…to of it, without reading the rest. */
  length(): number;
  slice(from: number, to: number): string;
  /** Shows `text` with the caret at its start and an empty undo history (nothing to undo right after). */
  setValue(text: string): void;
  /** True when the text is `text`; cheap while the text is the one last set and unedited. */
  equals(text: string): boolean;
  selection(): { start: number; end: number };
  /** Selects start…end and scrolls so that `start` sits at the vertical centre. */
  centre(start: number, end?: number): void;
  /** Replaces from…to with `text` as the user's own edit (one undo step), caret after it. */
  replace(from: number, to: number, text: string): void;
  /** Replaces every range of `length` characters starting at `starts` (ascending) with `text`: one undo step, scroll position kept. */
  replaceEach(starts: readonly number[], length: number, text: string): void;
  /** Marks the find bar's matches (ascending starts, each `length` long; `current` the start of the current one, -1 for none); none for an empty list. */
  showMatches(starts: readonly number[], length: number, current: number): void;
  focus(): void;
  hasFocus(): boolean;
  counts(): { words: number; characters: number; selected: string };
  /** Lets go of the view (the pane is closed). */
  destroy(): void;
}

/** What one change replaced: from…to of the text before it, now `inserted` characters long. */
export interface TextChange {
  from: number;
  to: number;
  inserted: number;
}

/** What the view tells the pane. */
export interface SourceTextHooks {
  /** After every change of the text (typing, undo, a replacement), not after `setValue`. */
  input(change: TextChange): void;
  /** The caret or the selection moved. */
  selection(): void;
}
