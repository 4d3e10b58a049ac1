// Code blocks: CodeMirror language list, highlight style, key map and the
// mermaid preview used by the editor's code block component.
import { copyLineDown, copyLineUp, moveLineDown, moveLineUp, toggleBlockComment, toggleLineComment } from '@codemirror/commands';
import { HighlightStyle, IndentContext, LanguageDescription, LanguageSupport, StreamLanguage, getIndentation, indentString, syntaxHighlighting } from '@codemirror/language';
import { languages as languageData } from '@codemirror/language-data';
import { EditorSelection, Prec, type ChangeSpec, type Extension } from '@codemirror/state';
import { EditorView, keymap, type Command } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

/** Language list of code blocks: the language data with PHP in plain mode and a Mermaid entry. */
export function codeBlockLanguages(): LanguageDescription[] {
  const php = LanguageDescription.of({
    name: 'PHP',
    extensions: ['php', 'php3', 'php4', 'php5', 'php7', 'phtml'],
    load: () => import('@codemirror/lang-php').then((m) => m.php({ plain: true })),
  });
  const mermaid = LanguageDescription.of({
    name: 'Mermaid',
    alias: ['mermaid'],
    support: new LanguageSupport(StreamLanguage.define({
      name: 'mermaid',
      token(stream) {
        stream.skipToEnd();
        return null;
      },
    })),
  });
  return [...languageData.filter((l) => l.name !== 'PHP'), php, mermaid];
}

/** Syntax colours taken from the theme variables, shared with HTML export's classes. */
export const editorHighlightStyle = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.controlKeyword], color: 'var(--hl-keyword)' },
  { tag: [t.string, t.regexp, t.special(t.string)], color: 'var(--hl-string)' },
  { tag: [t.comment, t.lineComment, t.blockComment], color: 'var(--hl-comment)', fontStyle: 'italic' },
  { tag: [t.number, t.bool, t.null, t.atom], color: 'var(--hl-number)' },
  { tag: [t.function(t.variableName), t.function(t.propertyName), t.definition(t.variableName)], color: 'var(--hl-fn)' },
  { tag: [t.typeName, t.className, t.namespace], color: 'var(--hl-type)' },
  { tag: [t.propertyName, t.attributeName, t.tagName], color: 'var(--hl-prop)' },
  { tag: [t.operator, t.punctuation], color: 'var(--hl-op)' },
]);

const toggleComment: Command = (view) => toggleLineComment(view) || toggleBlockComment(view);

/** Re-indents every line of the block by the language's rules, as one change. */
const reindentBlock: Command = (view) => {
  const { state } = view;
  const context = new IndentContext(state);
  const changes: ChangeSpec[] = [];
  for (let n = 1; n <= state.doc.lines; n++) {
    const line = state.doc.line(n);
    const current = /^[ \t]*/.exec(line.text)![0];
    if (current.length === line.length) {
      if (current.length > 0) changes.push({ from: line.from, to: line.to });
      continue;
    }
    const wanted = getIndentation(context, line.from);
    if (wanted === null) continue;
    const indent = indentString(state, wanted);
    if (indent !== current) changes.push({ from: line.from, to: line.from + current.length, insert: indent });
  }
  if (changes.length) view.dispatch({ changes, userEvent: 'input.indent' });
  return true;
};

/** With an empty selection, cuts the caret's line with its line break. */
const cutLine: Command = (view) => {
  const { state } = view;
  if (!state.selection.main.empty) return false;
  const line = state.doc.lineAt(state.selection.main.head);
  const to = line.number < state.doc.lines ? line.to + 1 : line.to;
  view.dispatch({ selection: EditorSelection.range(line.from, to) });
  document.execCommand('cut');
  return true;
};

export const codeBlockKeymap: Extension = Prec.highest(
  keymap.of([
    { key: 'Mod-Shift-c', run: toggleComment },
    { key: 'Mod-Alt-f', run: reindentBlock },
    { key: 'Alt-Shift-f', run: reindentBlock },
    { key: 'Mod-Shift-ArrowUp', run: copyLineUp },
    { key: 'Mod-Shift-ArrowDown', run: copyLineDown },
    { key: 'Alt-Shift-ArrowUp', run: moveLineUp },
    { key: 'Alt-Shift-ArrowDown', run: moveLineDown },
    { key: 'Mod-x', run: cutLine },
  ]),
);

/** The CodeMirror extensions of every code block. */
export function codeBlockExtensions(extra: unknown[] = []): Extension[] {
  return [
    syntaxHighlighting(editorHighlightStyle),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ spellcheck: 'false' }),
    codeBlockKeymap,
    ...(extra as Extension[]),
  ];
}

/** True for the code languages whose blocks show a preview (diagrams). */
export function isPreviewLanguage(language: string): boolean {
  return language.trim().toLowerCase() === 'mermaid';
}

/** Preview of a code block: only mermaid blocks with content get one. */
export function renderCodePreview(
  language: string,
  content: string,
  apply: (value: null | string | HTMLElement) => void,
): null | undefined {
  if (!isPreviewLanguage(language) || content.trim() === '') return null;
  import('./mermaid')
    .then(({ renderMermaid }) => renderMermaid(content))
    .then((svg) => {
      const box = document.createElement('div');
      box.className = 'mermaid-diagram';
      box.append(svg);
      apply(box);
    })
    .catch((error: unknown) => {
      const message = error instanceof Error ? error.message : String(error);
      const box = document.createElement('div');
      box.className = 'mermaid-error';
      box.textContent = message;
      apply(box);
    });
  return undefined;
}
