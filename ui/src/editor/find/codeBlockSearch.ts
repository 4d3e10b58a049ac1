// The find bar's highlights inside code blocks: every code block's CodeMirror
// editor keeps the search it was last sent and draws its own matches, the current
// one included (codeBlockSearchField.ts, loaded with the code blocks' editors).
// A registry of live code-block editors lets the editor plug-in send each of
// them its share of the search.
import type { EditorView } from '@codemirror/view';
import type { EditorView as ProseView } from '@milkdown/kit/prose/view';
import type { Match } from './findMatches';

export interface CodeSearch {
  query: string;
  caseSensitive: boolean;
  /** Offset of the current match inside this block, −1 when the current match is elsewhere. */
  current: number;
}

/** A live code-block editor: the key of the search it was last sent and how to send it one. */
interface CodeEditorEntry {
  key: string;
  send(search: CodeSearch): void;
}

const registry = new Map<EditorView, CodeEditorEntry>();

/** The part of an editor's search that its code blocks are told. */
interface ProseSearch {
  query: string;
  caseSensitive: boolean;
  matches: { readonly length: number; at(index: number): Match | undefined };
  current: number;
}

type SearchOf = () => ProseSearch;

/** Editors that carry the search plug-in, with a getter of their current search. */
const proseViews = new Map<ProseView, SearchOf>();

export function trackProseView(view: ProseView, searchOf: SearchOf): () => void {
  proseViews.set(view, searchOf);
  return () => proseViews.delete(view);
}

/**
 * Registers a code block's editor until the returned function is called. Code
 * blocks make their editor only when they come into view: one made while a
 * search is open gets its share at once, not at the next edit.
 */
export function registerCodeEditor(view: EditorView, send: (search: CodeSearch) => void): () => void {
  registry.set(view, { key: '', send });
  queueMicrotask(() => {
    for (const [prose, searchOf] of proseViews) if (prose.dom.contains(view.dom)) pushSearchToCodeBlocks(prose, searchOf());
  });
  return () => registry.delete(view);
}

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
export function pushSearchToCodeBlocks(view: ProseView, search: ProseSearch): void {
  if (registry.size === 0) return;
  const first = search.current < search.matches.length ? search.matches.at(search.current)?.[0] : undefined;
  for (const [code, entry] of registry) {
    if (!view.dom.contains(code.dom)) continue;
    let current = -1;
    if (first?.block !== undefined && search.query !== '') {
      const block = blockPosition(view, code);
      if (block === first.block) current = first.from - (block + 1);
    }
    const key = `${search.query}\0${search.caseSensitive}\0${current}`;
    if (key === entry.key) continue;
    entry.key = key;
    entry.send({ query: search.query, caseSensitive: search.caseSensitive, current });
  }
}
