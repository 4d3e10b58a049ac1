// Source mode's text view is CodeMirror, which the page's start does without:
// its module is asked for once the window has painted, or by the first entry
// into source mode before then.
import type { SourceText, SourceTextHooks } from './sourceText';

type SourceViewModule = typeof import('./sourceView');

let loaded: SourceViewModule | null = null;
let loading: Promise<SourceViewModule> | null = null;

/** Loads the view's module once. */
export function loadSourceView(): Promise<SourceViewModule> {
  loading ??= import('./sourceView').then((module) => (loaded = module));
  return loading;
}

/** True once a source view can be made at once. */
export function sourceViewLoaded(): boolean {
  return loaded !== null;
}

/** Makes the view inside `host`; `loadSourceView` has resolved. */
export function createSourceText(host: HTMLElement, hooks: SourceTextHooks): SourceText {
  if (!loaded) throw new Error('the source view was not loaded');
  return loaded.createSourceView(host, hooks);
}
