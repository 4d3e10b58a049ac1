// The find bar's state inside one editor: query, Match case, the matches and the
// current one, drawn as decorations. Only the matches near the visible part of the
// document (and the current one) are drawn: highlighting thousands of matches in
// a large document would rebuild much of its DOM for nothing on screen. Matches
// inside code blocks are drawn by the code blocks' own editors (codeBlockSearch),
// which this plug-in keeps informed.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { pushSearchToCodeBlocks, trackProseView } from './codeBlockSearch';
import { MatchList, matchList, prepareSearch } from './findMatches';
import { readPendingSelection } from '../pendingSelection';
import { firstIndexWhereNot } from '../../firstIndex';
import { timed } from './findTimeline';

/** A span of document positions. */
export interface DocRange {
  from: number;
  to: number;
}

export interface SearchState {
  query: string;
  caseSensitive: boolean;
  matches: MatchList;
  current: number;
  /** The part of the document whose matches are drawn (besides the current one); null until measured. */
  drawn: DocRange | null;
}

export type SearchMeta = Partial<Pick<SearchState, 'query' | 'caseSensitive' | 'current' | 'drawn'>>;

export const searchKey = new PluginKey<SearchState>('vaxel-search');

const EMPTY: SearchState = { query: '', caseSensitive: false, matches: MatchList.EMPTY, current: 0, drawn: null };

/** Screens of text above and below the visible part whose matches are drawn too. */
const DRAWN_MARGIN_SCREENS = 1;

/** Documents from this size on have their searchable texts read ahead, in pauses. */
const PREPARE_MIN_SIZE = 100_000;
/** The pause after the last change before the texts are read, and the length of each slice. */
const PREPARE_DELAY_MS = 300;
const PREPARE_SLICE_MS = 5;

/** Called after every update of an editor view (the bar refreshes its count). */
let afterUpdate: (view: EditorView) => void = () => {};

export function onSearchViewUpdate(listener: (view: EditorView) => void): void {
  afterUpdate = listener;
}

function nextState(tr: Transaction, old: SearchState): SearchState {
  const meta = tr.getMeta(searchKey) as SearchMeta | undefined;
  if (!meta && !tr.docChanged) return old;
  const merged = { ...old, ...meta };
  if (merged.drawn && tr.docChanged && !meta?.drawn) {
    merged.drawn = { from: tr.mapping.map(merged.drawn.from, -1), to: tr.mapping.map(merged.drawn.to, 1) };
  }
  const searchChanged = tr.docChanged || meta?.query !== undefined || meta?.caseSensitive !== undefined;
  if (!searchChanged) {
    const current = old.matches.length === 0 ? 0 : Math.min(Math.max(merged.current, 0), old.matches.length - 1);
    return { ...old, current, drawn: merged.drawn };
  }
  if (meta && (meta.query !== undefined || meta.caseSensitive !== undefined) && meta.current === undefined) merged.current = 0;
  // Nothing is searched while the bar is closed: typing costs nothing then.
  const matches = merged.query === '' ? MatchList.EMPTY : timed('matches', () => matchList(tr.doc, merged.query, merged.caseSensitive));
  const current = matches.length === 0 ? 0 : Math.min(Math.max(merged.current, 0), matches.length - 1);
  return { query: merged.query, caseSensitive: merged.caseSensitive, matches, current, drawn: merged.drawn };
}

const drawnSets = new WeakMap<SearchState, DecorationSet>();

function decorations(state: EditorState): DecorationSet {
  const search = searchKey.getState(state);
  if (!search || search.matches.length === 0) return DecorationSet.empty;
  const known = drawnSets.get(search);
  if (known) return known;
  return timed('decorations', () => drawnDecorations(state, search));
}

function drawnDecorations(state: EditorState, search: SearchState): DecorationSet {
  const found: Decoration[] = [];
  const draw = (index: number) => {
    const cls = index === search.current ? 'search-match search-current' : 'search-match';
    for (const segment of search.matches.at(index)) {
      if (segment.block === undefined) found.push(Decoration.inline(segment.from, segment.to, { class: cls }));
    }
  };
  // Until the view has measured what it shows, only the current match is drawn.
  const range = search.drawn ?? { from: 0, to: 0 };
  const start = search.matches.firstEndingAfter(range.from);
  let end = start;
  for (; end < search.matches.length && search.matches.from(end) < range.to; end += 1) draw(end);
  if (search.current < start || search.current >= end) draw(search.current);
  const set = DecorationSet.create(state.doc, found);
  drawnSets.set(search, set);
  return set;
}

export function searchState(state: EditorState): SearchState {
  return searchKey.getState(state) ?? EMPTY;
}

/** The document range shown in the view's scrolling box, widened by a margin of screens; null when unknown. */
export function visibleRange(view: EditorView): DocRange | null {
  try {
    return measureVisibleRange(view);
  } catch {
    return null; // no layout (a view that is not displayed)
  }
}

// Read from the top-level blocks' boxes, which the engine lays out whether on
// screen or not: a point outside the window finds no position, so asking for the
// position at the margin's edges would give nothing there.
function measureVisibleRange(view: EditorView): DocRange | null {
  if (view.dom.getClientRects().length === 0) return null; // not displayed (source mode)
  const box = (view.dom.closest('.pane-scroller') as HTMLElement | null) ?? view.dom;
  const rect = box.getBoundingClientRect();
  const margin = rect.height * DRAWN_MARGIN_SCREENS;
  const [top, bottom] = [rect.top - margin, rect.bottom + margin];
  const blocks = view.dom.children;
  const first = firstIndexWhereNot(blocks.length, (i) => blocks[i].getBoundingClientRect().bottom < top);
  const end = firstIndexWhereNot(blocks.length, (i) => blocks[i].getBoundingClientRect().top <= bottom);
  if (first >= end) return { from: 0, to: 0 };
  const { doc } = view.state;
  const indexOf = (el: Element) => doc.resolve(Math.min(Math.max(view.posAtDOM(el, 0), 0), doc.content.size)).index(0);
  const $start = doc.resolve(0);
  const last = Math.min(indexOf(blocks[end - 1]) + 1, doc.childCount);
  return { from: $start.posAtIndex(indexOf(blocks[first])), to: $start.posAtIndex(last) };
}

function covers(outer: DocRange | null, inner: DocRange): boolean {
  return outer !== null && outer.from <= inner.from && outer.to >= inner.to;
}

// A large document's searchable texts are read in short slices once its changes
// pause (after a load, mostly), so that the first search costs what later ones
// do. A key only moves the timer; unchanged blocks keep their texts.
function textReader(view: EditorView): { schedule(doc: ProseNode): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const cancel = () => clearTimeout(timer);
  const schedule = (doc: ProseNode) => {
    cancel();
    if (doc.content.size < PREPARE_MIN_SIZE) return;
    let next: number | null = 0;
    const slice = () => {
      if (view.state.doc !== doc) return; // changed since: its own reading is scheduled
      next = prepareSearch(doc, next ?? 0, performance.now() + PREPARE_SLICE_MS);
      if (next !== null) timer = setTimeout(slice, 0);
    };
    timer = setTimeout(slice, PREPARE_DELAY_MS);
  };
  return { schedule, cancel };
}

// A search changes the highlights' colours only, never the layout, so the
// view need not hold its scroll position across such an update: holding it
// costs hit tests before the update and a forced layout after it, in the
// search's own task. The view skips that for an element with an
// overflow-anchor style (an engine that anchors scrolling itself), which this
// engine lacks: the element reports one while the view's new state differs
// from the one it last showed in nothing but the search.
function quietSearchUpdates(view: EditorView): { shown(): void; destroy(): void } {
  const style = view.dom.style as unknown as Record<string, unknown>;
  if (style.overflowAnchor !== undefined) return { shown: () => {}, destroy: () => {} };
  let shown = view.state;
  Object.defineProperty(style, 'overflowAnchor', {
    configurable: true,
    get: () => (onlySearchChanged(shown, view.state) ? 'none' : undefined),
  });
  return {
    shown: () => {
      shown = view.state;
    },
    destroy: () => {
      Reflect.deleteProperty(style, 'overflowAnchor');
    },
  };
}

function onlySearchChanged(before: EditorState, after: EditorState): boolean {
  if (before === after || before.doc !== after.doc || before.plugins !== after.plugins || before.storedMarks !== after.storedMarks) return false;
  if (!before.selection.eq(after.selection)) return false;
  return after.plugins.every((plugin) => plugin.spec.key === searchKey || plugin.getState(before) === plugin.getState(after));
}

export const searchProsePlugin = () =>
  new Plugin<SearchState>({
    key: searchKey,
    state: {
      init: () => EMPTY,
      apply: (tr, old) => nextState(tr, old),
    },
    props: { decorations },
    view: (view) => {
      const untrack = trackProseView(view, () => searchState(view.state));
      // Code-block editors are told after the update, never from inside it.
      let pushQueued = false;
      const push = () => {
        if (pushQueued) return;
        pushQueued = true;
        queueMicrotask(() => {
          pushQueued = false;
          pushSearchToCodeBlocks(view, searchState(view.state));
        });
      };
      // The drawn part follows the scrolling box, once per frame at most.
      let frame = 0;
      const follow = () => {
        if (frame) return;
        frame = requestAnimationFrame(() => timed('follow', () => {
          frame = 0;
          const search = searchState(view.state);
          if (search.matches.length === 0 || !view.dom.isConnected) return;
          const seen = visibleRange(view);
          if (seen && !covers(search.drawn, seen)) {
            readPendingSelection(view);
            view.dispatch(view.state.tr.setMeta(searchKey, { drawn: seen }));
          }
        }));
      };
      const prepare = textReader(view);
      const quiet = quietSearchUpdates(view);
      const scroller = view.dom.closest('.pane-scroller');
      scroller?.addEventListener('scroll', follow, { passive: true });
      return {
        update: (updated, previous) => {
          quiet.shown();
          push();
          follow();
          if (updated.state.doc !== previous.doc) prepare.schedule(updated.state.doc);
          afterUpdate(updated);
        },
        destroy: () => {
          quiet.destroy();
          prepare.cancel();
          untrack();
          scroller?.removeEventListener('scroll', follow);
          if (frame) cancelAnimationFrame(frame);
        },
      };
    },
  });

/** The editor plug-in that every pane's editor gets. */
export const searchPlugin = $prose(() => searchProsePlugin());
