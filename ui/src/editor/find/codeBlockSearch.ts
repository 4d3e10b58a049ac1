// The find bar's highlights inside code blocks: every code block's CodeMirror
// editor keeps the search it was last sent and draws its own matches, the current
// one included. A registry of live code-block editors lets the editor plug-in
// send each of them its share of the search.
import { StateEffect, StateField, type Extension, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from '@codemirror/view';
import type { EditorView as ProseView } from '@milkdown/kit/prose/view';
import type { Match } from './findMatches';
import { textMatches } from './textMatches';

export interface CodeSearch {
  query: string;
  caseSensitive: boolean;
  /** Offset of the current match inside this block, −1 when the current match is elsewhere. */
  current: number;
}

const NO_SEARCH: CodeSearch = { query: '', caseSensitive: false, current: -1 };

export const setCodeSearch = StateEffect.define<CodeSearch>();

const matchMark = Decoration.mark({ class: 'search-match' });
const currentMark = Decoration.mark({ class: 'search-match search-current' });

function codeDecorations(text: string, search: CodeSearch): DecorationSet {
  if (search.query === '') return Decoration.none;
  const marks: Range<Decoration>[] = textMatches(text, search.query, search.caseSensitive).map((range) =>
    (range.from === search.current ? currentMark : matchMark).range(range.from, range.to),
  );
  return Decoration.set(marks);
}

interface FieldValue {
  search: CodeSearch;
  decorations: DecorationSet;
}

const searchField = StateField.define<FieldValue>({
  create: () => ({ search: NO_SEARCH, decorations: Decoration.none }),
  update(value, tr) {
    let search = value.search;
    for (const effect of tr.effects) if (effect.is(setCodeSearch)) search = effect.value;
    if (search === value.search && !tr.docChanged) return value;
    return { search, decorations: codeDecorations(tr.state.doc.toString(), search) };
  },
  provide: (field) => EditorView.decorations.from(field, (value) => value.decorations),
});

/** Live code-block editors and the key of the search each was last sent. */
const registry = new Map<EditorView, string>();

type SearchOf = () => { query: string; caseSensitive: boolean; matches: Match[]; current: number };

/** Editors that carry the search plug-in, with a getter of their current search. */
const proseViews = new Map<ProseView, SearchOf>();

export function trackProseView(view: ProseView, searchOf: SearchOf): () => void {
  proseViews.set(view, searchOf);
  return () => proseViews.delete(view);
}

// Code blocks make their editor only when they come into view: one made while a
// search is open gets its share at once, not at the next edit.
const registration = ViewPlugin.define((view) => {
  registry.set(view, '');
  queueMicrotask(() => {
    for (const [prose, searchOf] of proseViews) if (prose.dom.contains(view.dom)) pushSearchToCodeBlocks(prose, searchOf());
  });
  return { destroy: () => registry.delete(view) };
});

/** The extension every code block's editor gets. */
export const codeBlockSearch: Extension = [searchField, registration];

/** The position of the code block that holds a code-block editor, or null. */
function blockPosition(view: ProseView, code: EditorView): number | null {
  try {
    const $pos = view.state.doc.resolve(view.posAtDOM(code.dom, 0));
    return $pos.parent.type.spec.code ? $pos.before() : null;
  } catch {
    return null;
  }
}

/** Sends every code-block editor inside `view` its share of the search, when it changed. */
export function pushSearchToCodeBlocks(
  view: ProseView,
  search: { query: string; caseSensitive: boolean; matches: Match[]; current: number },
): void {
  if (registry.size === 0) return;
  const first = search.matches[search.current]?.[0];
  for (const [code, lastKey] of registry) {
    if (!view.dom.contains(code.dom)) continue;
    let current = -1;
    if (first?.block !== undefined && search.query !== '') {
      const block = blockPosition(view, code);
      if (block === first.block) current = first.from - (block + 1);
    }
    const key = `${search.query}\0${search.caseSensitive}\0${current}`;
    if (key === lastKey) continue;
    registry.set(code, key);
    code.dispatch({ effects: setCodeSearch.of({ query: search.query, caseSensitive: search.caseSensitive, current }) });
  }
}
