// The editor's right-click menu: spelling suggestions for the word under the
// pointer, the clipboard, inline styles, block types, alerts and table editing.
import type { Editor } from '@milkdown/kit/core';
import { editorViewCtx } from '@milkdown/kit/core';
import {
  createCodeBlockCommand,
  toggleEmphasisCommand,
  toggleInlineCodeCommand,
  toggleStrongCommand,
  turnIntoTextCommand,
  wrapInBlockquoteCommand,
  wrapInBulletListCommand,
  wrapInHeadingCommand,
  wrapInOrderedListCommand,
} from '@milkdown/kit/preset/commonmark';
import {
  addColAfterCommand,
  addColBeforeCommand,
  addRowAfterCommand,
  addRowBeforeCommand,
  setAlignCommand,
  toggleStrikethroughCommand,
} from '@milkdown/kit/preset/gfm';
import { TextSelection } from '@milkdown/kit/prose/state';
import { deleteColumn, deleteRow, deleteTable } from '@milkdown/kit/prose/tables';
import type { EditorView } from '@milkdown/kit/prose/view';
import { callCommand } from '@milkdown/kit/utils';
import { invoke } from '../../bridge';
import { runAction } from '../../shell/actions';
import { showContextMenu, type MenuButton, type MenuItem } from '../../shell/contextMenu';
import { showError } from '../../shell/toast';
import { ALERT_HEADINGS, ALERT_KINDS, currentAlert, setAlert } from '../editing/alerts';
import { insertPlainText } from '../editing/paste';

export const CLIPBOARD_EMPTY = 'Clipboard empty or unreadable';

/** The suggestions for the word under the pointer and how one replaces it. */
export interface SpellingOffer {
  suggestions: readonly string[];
  apply(suggestion: string): void;
}

/** What the menu offers of the features above the editor; main.ts hands it over. */
export interface EditorMenuFeatures {
  /** The offer for the word under the pointer, or null when there is none. */
  spelling(view: EditorView, event: MouseEvent): Promise<SpellingOffer | null>;
  /** Whether the caret stands in a request block, which the menu then offers to send. */
  requestAtCaret(view: EditorView): boolean;
}

type Command = Parameters<typeof callCommand>[0];

function viewOf(editor: Editor): EditorView {
  return editor.ctx.get(editorViewCtx);
}

/** Runs a preset command and gives the focus back to the editor. */
function command(editor: Editor, key: Command, payload?: unknown): () => void {
  return () => {
    editor.action(callCommand(key, payload));
    viewOf(editor).focus();
  };
}

/** Runs a plain ProseMirror command on the editor's state. */
function proseCommand(editor: Editor, run: (state: EditorView['state'], dispatch: EditorView['dispatch']) => boolean): () => void {
  return () => {
    const view = viewOf(editor);
    run(view.state, view.dispatch);
    view.focus();
  };
}

/** Whether the selection's head lies in a table row. */
export function headInTableRow(view: EditorView): boolean {
  const { $head } = view.state.selection;
  for (let depth = $head.depth; depth > 0; depth--) {
    const name = $head.node(depth).type.name;
    if (name === 'table_row' || name === 'table_header_row') return true;
  }
  return false;
}

/** Reads the clipboard (native first, then the web clipboard) and inserts its text. */
export async function menuPaste(editor: Editor): Promise<void> {
  let text = '';
  try {
    text = (await invoke<string>('clipboard_get')) ?? '';
  } catch {
    text = '';
  }
  if (typeof text !== 'string') text = '';
  if (text === '') {
    try {
      text = (await navigator.clipboard?.readText()) ?? '';
    } catch {
      text = '';
    }
  }
  if (text === '') {
    showError(CLIPBOARD_EMPTY);
    return;
  }
  const view = viewOf(editor);
  insertPlainText(editor.ctx, view, text);
  view.focus();
}

function alertMenu(editor: Editor): MenuItem[] {
  const view = viewOf(editor);
  const items: MenuItem[] = ALERT_KINDS.map((kind) => ({
    label: ALERT_HEADINGS[kind],
    alert: kind,
    run: () => setAlert(viewOf(editor), kind),
  }));
  if (currentAlert(view) !== null) items.push('separator', { label: 'Remove alert', run: () => setAlert(viewOf(editor), null) });
  return items;
}

function tableMenu(editor: Editor): MenuItem[] {
  const align = (side: string): MenuButton => ({ label: `Align ${side}`, run: command(editor, setAlignCommand.key, side) });
  return [
    [
      { label: 'Row above', run: command(editor, addRowBeforeCommand.key) },
      { label: 'Row below', run: command(editor, addRowAfterCommand.key) },
    ],
    [
      { label: 'Column left', run: command(editor, addColBeforeCommand.key) },
      { label: 'Column right', run: command(editor, addColAfterCommand.key) },
    ],
    [align('left'), align('center'), align('right')],
    [
      // The table commands refuse to remove the last row or column.
      { label: 'Delete row', run: proseCommand(editor, deleteRow) },
      { label: 'Delete column', run: proseCommand(editor, deleteColumn) },
      { label: 'Delete table', run: proseCommand(editor, deleteTable) },
    ],
  ];
}

/** The items of the editor menu for the present selection and the spelling offer, if any. */
export function editorContextMenuItems(editor: Editor, spelling: SpellingOffer | null, features: EditorMenuFeatures): MenuItem[] {
  const view = viewOf(editor);
  const items: MenuItem[] = [];
  if (spelling && spelling.suggestions.length > 0) {
    items.push({ title: 'Suggestions' });
    for (const suggestion of spelling.suggestions) {
      items.push({ label: suggestion, run: () => spelling.apply(suggestion) });
    }
    items.push('separator');
  }
  items.push([
    { label: 'Cut', hint: 'Ctrl+X', run: () => document.execCommand('cut') },
    { label: 'Copy', hint: 'Ctrl+C', run: () => document.execCommand('copy') },
    { label: 'Paste', hint: 'Ctrl+V', run: () => menuPaste(editor) },
  ]);
  if (features.requestAtCaret(view)) {
    items.push('separator', { label: 'Send request', hint: 'Ctrl+Alt+R', run: () => runAction('http_send') });
  }
  items.push(
    'separator',
    { label: 'Bold', hint: 'Ctrl+B', run: command(editor, toggleStrongCommand.key) },
    { label: 'Italic', hint: 'Ctrl+I', run: command(editor, toggleEmphasisCommand.key) },
    { label: 'Strikethrough', run: command(editor, toggleStrikethroughCommand.key) },
    { label: 'Inline code', run: command(editor, toggleInlineCodeCommand.key) },
    { title: 'Block' },
    { label: 'Paragraph', run: command(editor, turnIntoTextCommand.key) },
    [1, 2, 3, 4, 5, 6].map((level) => ({ label: `H${level}`, run: command(editor, wrapInHeadingCommand.key, level) })),
    { label: 'Bulleted list', run: command(editor, wrapInBulletListCommand.key) },
    { label: 'Numbered list', run: command(editor, wrapInOrderedListCommand.key) },
    { label: 'Quote', run: command(editor, wrapInBlockquoteCommand.key) },
    { label: 'Code block', run: command(editor, createCodeBlockCommand.key, '') },
    { title: 'Insert' },
    { label: 'Alert', items: alertMenu(editor) },
  );
  if (headInTableRow(view)) items.push({ label: 'Table', items: tableMenu(editor) });
  return items;
}

/** With an empty selection, the caret moves to the nearest valid position under the pointer. */
function placeCaretAtPointer(view: EditorView, event: MouseEvent): void {
  if (!view.state.selection.empty) return;
  const hit = view.posAtCoords({ left: event.clientX, top: event.clientY });
  if (!hit) return;
  const selection = TextSelection.near(view.state.doc.resolve(hit.pos));
  if (!selection.eq(view.state.selection)) view.dispatch(view.state.tr.setSelection(selection));
}

/** The contextmenu handler of one editor element. */
export async function openEditorMenu(editor: Editor, event: MouseEvent, features: EditorMenuFeatures): Promise<void> {
  event.preventDefault();
  const { clientX, clientY } = event;
  try {
    const view = viewOf(editor);
    const inCode = event.target instanceof Element && !!event.target.closest('.cm-editor');
    let spelling: SpellingOffer | null = null;
    if (!inCode) {
      try {
        spelling = await features.spelling(view, event);
      } catch {
        spelling = null;
      }
      placeCaretAtPointer(view, event);
    }
    showContextMenu(editorContextMenuItems(editor, spelling, features), clientX, clientY);
  } catch (error) {
    showError(error);
  }
}

/** Installs the menu on a pane's editor element. */
export function attachEditorContextMenu(editor: Editor, element: HTMLElement, features: EditorMenuFeatures): void {
  element.addEventListener('contextmenu', (event) => void openEditorMenu(editor, event, features));
}
