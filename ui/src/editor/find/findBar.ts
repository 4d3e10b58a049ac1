// The find bar: one for the page, working on the active pane, in the rich view
// (through the editor's search plug-in) or in source mode (on its text view).
import type { Editor } from '@milkdown/kit/core';
import { editorViewCtx } from '@milkdown/kit/core';
import type { Transaction } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { showToast } from '../../shell/toast';
import { onSearchViewUpdate, searchKey, searchState, visibleRange, type SearchMeta } from './searchPlugin';
import { textMatches } from './textMatches';
import { revealPosition } from '../large/lazyBlocks';
import type { SourceText, TextChange } from '../sourceText';
import { matchesAfterChange } from './changedMatches';
import { timed } from './findTimeline';

/** What the bar needs of the active pane. */
export interface FindTarget {
  editor: Editor;
  /** Source mode's text view, when the pane has one. */
  source: SourceText | null;
  root: HTMLElement;
  sourceMode: boolean;
}

export interface FindReplaceBar {
  open(withReplace: boolean): void;
  openWith(query: string, near?: () => number | null): void;
  close(): void;
  next(direction: 1 | -1): void;
  replaceOne(): void;
  replaceAll(): void;
  onSourceInput(change?: TextChange): void;
  refresh(): void;
  retarget(previous: Editor | null): void;
  isShown(): boolean;
}

/** Longest selection that becomes the query when the bar opens. */
export const MAX_SELECTION_QUERY = 100;
export const NO_RESULTS = 'No results';

export function replacedNotice(n: number): string {
  return `Replaced ${n} ${n === 1 ? 'match' : 'matches'}`;
}

function viewOf(editor: Editor): EditorView {
  return editor.ctx.get(editorViewCtx);
}

function setSearch(editor: Editor, meta: SearchMeta): void {
  const view = viewOf(editor);
  view.dispatch(view.state.tr.setMeta(searchKey, meta));
}

/** The source text the bar works on: in source mode, the pane's view (none for a text past the rich view). */
function sourceOf(t: FindTarget): SourceText | null {
  return t.sourceMode ? t.source : null;
}

function selectedEditorText(editor: Editor): string {
  const { state } = viewOf(editor);
  const { from, to } = state.selection;
  return state.doc.textBetween(from, to, ' ', ' ');
}

interface Elements {
  bar: HTMLElement;
  input: HTMLInputElement;
  count: HTMLElement;
  caseButton: HTMLElement;
  replaceRow: HTMLElement;
  replaceInput: HTMLInputElement;
}

function elements(): Elements | null {
  const get = (id: string) => document.getElementById(id);
  const bar = get('search-bar');
  const input = get('search-input') as HTMLInputElement | null;
  const count = get('search-count');
  const caseButton = get('search-case');
  const replaceRow = get('replace-row');
  const replaceInput = get('replace-input') as HTMLInputElement | null;
  if (!bar || !input || !count || !caseButton || !replaceRow || !replaceInput) return null;
  return { bar, input, count, caseButton, replaceRow, replaceInput };
}

/** Builds the controller over the page's bar elements; `target` gives the active pane. */
export function findReplaceBar(target: () => FindTarget | null): FindReplaceBar {
  const els = elements();
  let caseSensitive = false;
  let sourceMatches: number[] = [];
  let sourceIndex = 0;
  /** What the source list was searched in and for: an edit of that text can be searched around its change. */
  let searched: { source: SourceText; query: string; caseSensitive: boolean; length: number } | null = null;

  const query = () => els?.input.value ?? '';
  const shown = () => els !== null && !els.bar.hidden;

  const computeSource = (t: FindTarget) => {
    const source = sourceOf(t);
    sourceMatches = source ? textMatches(source.value(), query(), caseSensitive).map((r) => r.from) : [];
    searched = source ? { source, query: query(), caseSensitive, length: source.length() } : null;
  };

  const updateCount = () => {
    const t = target();
    if (!els || !t) return;
    // Everything that moves the count moves the marks in the source text too.
    sourceOf(t)?.showMatches(query() === '' ? [] : sourceMatches, query().length, sourceMatches[sourceIndex] ?? -1);
    if (query() === '') {
      els.count.textContent = '';
      return;
    }
    const [index, total] = t.sourceMode
      ? [sourceIndex, sourceMatches.length]
      : (() => {
          const s = searchState(viewOf(t.editor).state);
          return [s.current, s.matches.length];
        })();
    els.count.textContent = total === 0 ? NO_RESULTS : `${index + 1}/${total}`;
  };

  const reveal = () => {
    const t = target();
    if (!t || !els) return;
    if (t.sourceMode) {
      const at = sourceMatches[sourceIndex];
      const source = sourceOf(t);
      if (at === undefined || !source) return;
      source.focus();
      source.centre(at, at + query().length);
      els.input.focus();
      return;
    }
    // A match far down a large document lies in a block not drawn yet: draw it first.
    const view = viewOf(t.editor);
    const s = searchState(view.state);
    if (s.current < s.matches.length) revealPosition(view, s.matches.from(s.current));
    requestAnimationFrame(() => timed('scroll', () => t.root.querySelector('.search-current')?.scrollIntoView({ block: 'center' })));
  };

  const search = (withReveal: boolean) => {
    const t = target();
    if (!t) return;
    // The part to draw is measured now, so that the highlights come in one
    // update of the view rather than in a second one on the next frame.
    const seen = timed('visible', () => visibleRange(viewOf(t.editor)));
    timed('update', () => setSearch(t.editor, seen ? { query: query(), caseSensitive, drawn: seen } : { query: query(), caseSensitive }));
    computeSource(t);
    sourceIndex = 0;
    timed('count', updateCount);
    if (withReveal) timed('reveal', reveal);
  };

  const next = (direction: 1 | -1) => {
    const t = target();
    if (!t || query() === '') return;
    if (t.sourceMode) {
      const total = sourceMatches.length;
      if (total === 0) return;
      sourceIndex = (sourceIndex + direction + total) % total;
    } else {
      const s = searchState(viewOf(t.editor).state);
      const total = s.matches.length;
      if (total === 0) return;
      setSearch(t.editor, { current: (s.current + direction + total) % total });
    }
    updateCount();
    reveal();
  };

  const replacement = () => els?.replaceInput.value ?? '';

  const replaceOne = () => {
    const t = target();
    if (!t || query() === '') return;
    const text = replacement();
    if (t.sourceMode) {
      const at = sourceMatches[sourceIndex];
      const source = sourceOf(t);
      if (at === undefined || !source) return;
      source.focus();
      source.replace(at, at + query().length, text);
      computeSource(t);
      const after = sourceMatches.findIndex((m) => m >= at + text.length);
      sourceIndex = after < 0 ? 0 : after;
      els?.replaceInput.focus();
    } else {
      const view = viewOf(t.editor);
      const s = searchState(view.state);
      if (s.current >= s.matches.length) return;
      const match = s.matches.at(s.current);
      const start = match[0].from;
      const tr = view.state.tr;
      replaceMatch(tr, match, text);
      view.dispatch(tr);
      const left = searchState(view.state).matches;
      const after = left.firstStartingAt(start + text.length);
      setSearch(t.editor, { current: after < left.length ? after : 0 });
    }
    updateCount();
    reveal();
  };

  const replaceAll = () => {
    const t = target();
    if (!t || query() === '') return;
    const text = replacement();
    let n = 0;
    if (t.sourceMode) {
      n = sourceMatches.length;
      const source = sourceOf(t);
      if (n === 0 || !source) return;
      source.focus();
      // One edit of every match: one undo step, and the view stays where it was.
      source.replaceEach(sourceMatches, query().length, text);
      computeSource(t);
      sourceIndex = 0;
      els?.replaceInput.focus();
    } else {
      const view = viewOf(t.editor);
      const matches = searchState(view.state).matches.toArray();
      n = matches.length;
      if (n === 0) return;
      const tr = view.state.tr;
      for (let i = matches.length - 1; i >= 0; i -= 1) replaceMatch(tr, matches[i], text);
      view.dispatch(tr);
    }
    updateCount();
    showToast(replacedNotice(n));
  };

  const open = (withReplace: boolean) => {
    const t = target();
    if (!els || !t) return;
    const source = sourceOf(t);
    const range = source?.selection();
    const selected = t.sourceMode ? (range ? source!.value().slice(range.start, range.end) : '') : selectedEditorText(t.editor);
    if (selected !== '' && selected.length <= MAX_SELECTION_QUERY && !selected.includes('\n')) els.input.value = selected;
    els.bar.hidden = false;
    if (withReplace) els.replaceRow.hidden = false;
    els.input.focus();
    els.input.select();
    search(true);
  };

  /** Opens the bar on `value`; `near` gives the editor position whose nearest match becomes the current one. */
  const openWith = (value: string, near?: () => number | null) => {
    if (!els) return;
    els.input.value = value;
    els.bar.hidden = false;
    const t = target();
    if (!near || !t || t.sourceMode) {
      search(true);
      return;
    }
    search(false);
    const at = near();
    const matches = searchState(viewOf(t.editor).state).matches;
    if (at !== null && matches.length > 1) setSearch(t.editor, { current: matches.nearest(at) });
    updateCount();
    reveal();
  };

  const close = () => {
    const t = target();
    if (!els || !shown()) return;
    els.bar.hidden = true;
    els.replaceRow.hidden = true;
    if (!t) return;
    setSearch(t.editor, { query: '' });
    sourceOf(t)?.showMatches([], 0, -1);
    if (t.sourceMode) sourceOf(t)?.focus();
    else viewOf(t.editor).focus();
  };

  const onSourceInput = (change?: TextChange) => {
    const t = target();
    if (!t || !shown() || query() === '') return;
    // A key costs the stretch around it, not a search of the whole text.
    const source = sourceOf(t);
    const length = source?.length() ?? 0;
    const before = change ? length - change.inserted + (change.to - change.from) : -1;
    if (change && source && searched?.source === source && searched.query === query() && searched.caseSensitive === caseSensitive && searched.length === before) {
      sourceMatches = matchesAfterChange(sourceMatches, change, length, (from, to) => source.slice(from, to), query(), caseSensitive);
      searched.length = length;
    } else computeSource(t);
    sourceIndex = Math.min(sourceIndex, Math.max(sourceMatches.length - 1, 0));
    updateCount();
  };

  const refresh = () => {
    if (shown()) search(false);
  };

  const retarget = (previous: Editor | null) => {
    if (!shown()) return;
    if (previous) setSearch(previous, { query: '' });
    search(false);
  };

  onSearchViewUpdate((view) => {
    const t = target();
    if (shown() && t && !t.sourceMode && viewOf(t.editor) === view) updateCount();
  });

  if (els) {
    els.input.addEventListener('input', () => search(true));
    els.input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        next(event.shiftKey ? -1 : 1);
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    });
    els.replaceInput.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
        event.preventDefault();
        replaceAll();
      } else if (event.key === 'Enter') {
        event.preventDefault();
        replaceOne();
      } else if (event.key === 'Escape') {
        event.preventDefault();
        close();
      }
    });
    const click = (id: string, run: () => void) => document.getElementById(id)?.addEventListener('click', run);
    click('replace-one', replaceOne);
    click('replace-all', replaceAll);
    click('search-prev', () => next(-1));
    click('search-next', () => next(1));
    click('search-close', close);
    click('search-case', () => {
      caseSensitive = !caseSensitive;
      els.caseButton.classList.toggle('active', caseSensitive);
      els.caseButton.setAttribute('aria-pressed', caseSensitive ? 'true' : 'false');
      search(true);
    });
  }

  return { open, openWith, close, next, replaceOne, replaceAll, onSourceInput, refresh, retarget, isShown: shown };
}

/**
 * Replaces one match inside a transaction: segments from last to first, the first
 * segment takes the replacement (keeping its marks), the others are deleted.
 */
export function replaceMatch(tr: Transaction, match: { from: number; to: number }[], text: string): void {
  for (let i = match.length - 1; i >= 0; i -= 1) {
    const { from, to } = match[i];
    if (i === 0 && text !== '') {
      tr.replaceWith(from, to, tr.doc.type.schema.text(text, tr.doc.nodeAt(from)?.marks ?? []));
    } else {
      tr.delete(from, to);
    }
  }
}

/** True when a key event's target lies where F3 belongs to someone else. */
function keyBelongsElsewhere(target: EventTarget | null): boolean {
  const el = target instanceof Element ? target : null;
  return el !== null && el.closest('#terminal-panel, dialog, .confirm-overlay') !== null;
}

/** Installs the page-wide keys of the bar (capture phase). */
export function installFindKeys(bar: FindReplaceBar): void {
  document.addEventListener(
    'keydown',
    (event) => {
      const mod = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (mod && !event.altKey && !event.shiftKey && (key === 'f' || key === 'h')) {
        event.preventDefault();
        bar.open(key === 'h');
        return;
      }
      if (event.key === 'F3' && !mod && !event.altKey) {
        if (keyBelongsElsewhere(event.target)) return;
        event.preventDefault();
        if (bar.isShown()) bar.next(event.shiftKey ? -1 : 1);
        else {
          const input = document.getElementById('search-input') as HTMLInputElement | null;
          if (input && input.value !== '') bar.openWith(input.value);
          else bar.open(false);
        }
      }
    },
    true,
  );
}
