// The page's one find bar: built at start-up, driven by the active pane. Its
// editor plug-in and the code blocks' share are part of every editor.
import { activePane, type PaneHooks } from '../pane';
import { hitPosition } from './hitPosition';
import { findReplaceBar, installFindKeys, type FindReplaceBar } from './findBar';

/** Where a folder search found its query: the line (from 1) and whether letter case counted. */
export interface FolderHit {
  line: number;
  caseSensitive: boolean;
}

let bar: FindReplaceBar | null = null;

/** Builds the bar and its keys (a start-up step, once the first pane exists). */
export function initFindBar(): void {
  bar = findReplaceBar(() => {
    const pane = activePane();
    return pane ? { editor: pane.editor, source: pane.largeText ? null : pane.source, root: pane.el, sourceMode: pane.sourceMode } : null;
  });
  installFindKeys(bar);
}

/** What the pane layer tells the bar. */
export const findBarHooks: PaneHooks['findBar'] = {
  retarget: (previous) => {
    previous?.source?.showMatches([], 0, -1);
    bar?.retarget(previous?.editor ?? null);
  },
  sourceInput: (change) => bar?.onSourceInput(change),
  refresh: () => bar?.refresh(),
  close: () => bar?.close(),
};

/** Opens the bar on a query in the active pane; with a hit of a folder search, its current match is that hit. */
export function openFindWith(query: string, hit?: FolderHit): void {
  const pane = activePane();
  bar?.openWith(query, hit && pane ? () => hitPosition(pane, query, hit) : undefined);
}
