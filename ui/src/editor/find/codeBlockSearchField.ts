// The part of the find bar each code block's CodeMirror editor carries: the
// search it was last sent and its matches drawn as decorations. Loaded with the
// code blocks' editors, apart from the page's start.
import { StateEffect, StateField, type Extension, type Range } from '@codemirror/state';
import { Decoration, EditorView, ViewPlugin, type DecorationSet } from '@codemirror/view';
import { registerCodeEditor, type CodeSearch } from './codeBlockSearch';
import { textMatches } from './textMatches';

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

const registration = ViewPlugin.define((view) => ({
  destroy: registerCodeEditor(view, (search) => view.dispatch({ effects: setCodeSearch.of(search) })),
}));

/** The extension every code block's editor gets. */
export const codeBlockSearch: Extension = [searchField, registration];
