// The large-text view is CodeMirror, which the page's start does without: the
// view's module is loaded by the first text that needs it. Every path that shows
// such a text awaits `prepareLargeText` first, which loads the module.
import type { LargeTextHooks, LargeTextHost, LargeTextView } from './largeText';

type LargeTextModule = typeof import('./largeText');

let loaded: LargeTextModule | null = null;
let loading: Promise<LargeTextModule> | null = null;

function loadLargeText(): Promise<LargeTextModule> {
  loading ??= import('./largeText').then((module) => (loaded = module));
  return loading;
}

/** Loads the view and splits `text` into its lines ahead of showing it. */
export async function prepareLargeText(text: string): Promise<void> {
  await (await loadLargeText()).prepareLargeText(text);
}

/** Shows `text` in the large-text view; `prepareLargeText` has been awaited for it. */
export function showLargeText(pane: LargeTextHost, text: string, hooks: LargeTextHooks): LargeTextView {
  if (!loaded) throw new Error('the large-text view was not loaded');
  return loaded.showLargeText(pane, text, hooks);
}
