import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Editor, defaultValueCtx, editorViewCtx, rootCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { getMarkdown } from '@milkdown/kit/utils';
import { setBridge } from '../../bridge';
import { FakeBridge } from '../../bridge.fake';
import type { MenuButton, MenuItem, SubMenu } from '../../shell/contextMenu';
import { alertBlockquote } from '../editing/alerts';
import { httpBlockAtCaret } from '../../http/send';
import { applySuggestion, spellingOffer } from '../../spell/spellcheck';
import { CLIPBOARD_EMPTY, editorContextMenuItems as itemsWith, menuPaste, type SpellingOffer } from './editorMenu';

let fake: FakeBridge;

// The features as the page hands them over.
const features = { spelling: spellingOffer, requestAtCaret: (view: EditorView) => httpBlockAtCaret(view) !== null };
const editorContextMenuItems = (editor: Editor, spelling: SpellingOffer | null) => itemsWith(editor, spelling, features);

// The layout-free DOM has no rectangles; scrolling the selection into view asks for them.
const noRects = () => Object.assign([], { item: () => null }) as unknown as DOMRectList;
Range.prototype.getClientRects ??= noRects;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();
Element.prototype.getClientRects ??= noRects;

beforeEach(() => {
  fake = new FakeBridge();
  setBridge(fake);
  document.body.innerHTML = '<div id="toast" hidden></div>';
});

async function makeEditor(markdown: string): Promise<Editor> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, markdown);
    })
    .use(commonmark)
    .use(gfm)
    .use(alertBlockquote);
  await editor.create();
  made.push(editor);
  return editor;
}

// Editors end with their test.
const made: Editor[] = [];
afterEach(async () => {
  for (const editor of made.splice(0)) await editor.destroy();
});

/** Puts the caret right after the first occurrence of `text`. */
function caretAfter(editor: Editor, text: string): void {
  const view = editor.ctx.get(editorViewCtx);
  let at = -1;
  view.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text) + text.length;
  });
  view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, at)));
}

/** Labels of the menu, sub-menus as "label>" followed by their own labels in brackets. */
function labels(items: MenuItem[]): string[] {
  return items.flatMap((item): string[] => {
    if (item === 'separator') return ['---'];
    if (Array.isArray(item)) return [item.map((b) => b.label).join('|')];
    if ('title' in item) return [`#${item.title}`];
    if ('items' in item) return [`${item.label}>[${labels(item.items).join(', ')}]`];
    return [item.label];
  });
}

function find(items: MenuItem[], label: string): MenuButton | SubMenu {
  for (const item of items) {
    if (item === 'separator' || 'title' in item) continue;
    const buttons = Array.isArray(item) ? item : [item];
    for (const b of buttons) {
      if (b.label === label) return b;
      if ('items' in b) {
        try {
          return find(b.items, label);
        } catch {
          /* not in this sub-menu */
        }
      }
    }
  }
  throw new Error(`no entry ${label}`);
}

const ALERTS = 'Alert>[Note, Tip, Important, Warning, Caution]';
const BASE = [
  'Cut|Copy|Paste',
  '---',
  'Bold',
  'Italic',
  'Strikethrough',
  'Inline code',
  '#Block',
  'Paragraph',
  'H1|H2|H3|H4|H5|H6',
  'Bulleted list',
  'Numbered list',
  'Quote',
  'Code block',
  '#Insert',
];
const TABLE =
  'Table>[Row above|Row below, Column left|Column right, Align left|Align center|Align right, Delete row|Delete column|Delete table]';

describe('editor menu items', () => {
  it('offers the entries that fit where the caret is', async () => {
    const editor = await makeEditor(
      'plain words\n\n> [!TIP]\n> tipped\n\n| a | b |\n| - | - |\n| cell | d |\n\n```http\nGET https://example.com/\n```\n',
    );
    const cases: [string, string[]][] = [
      ['plain', [...BASE, ALERTS]],
      ['tipped', [...BASE, 'Alert>[Note, Tip, Important, Warning, Caution, ---, Remove alert]']],
      ['cell', [...BASE, ALERTS, TABLE]],
      ['GET', ['Cut|Copy|Paste', '---', 'Send request', ...BASE.slice(1), ALERTS]],
    ];
    for (const [where, expected] of cases) {
      caretAfter(editor, where);
      expect(labels(editorContextMenuItems(editor, null)), where).toEqual(expected);
    }
  });

  it('puts suggestions first and a chosen one replaces the word, whatever the selection', async () => {
    const editor = await makeEditor('A speling mistake');
    const view = editor.ctx.get(editorViewCtx);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 12, 18)));
    const offer = (suggestions: string[]): SpellingOffer => ({
      suggestions,
      apply: (suggestion) => applySuggestion(view, { from: 3, to: 10, suggestions }, suggestion),
    });
    const items = editorContextMenuItems(editor, offer(['spelling', 'spieling']));
    expect(labels(items).slice(0, 5)).toEqual(['#Suggestions', 'spelling', 'spieling', '---', 'Cut|Copy|Paste']);
    expect(labels(editorContextMenuItems(editor, offer([])))[0]).toBe('Cut|Copy|Paste');
    (find(items, 'spelling') as MenuButton).run();
    expect(view.state.doc.textContent).toBe('A spelling mistake');
  });

  it('runs style, block and table commands on the selection', async () => {
    const editor = await makeEditor('word here\n\n| a | b |\n| - | - |\n| cell | d |\n');
    const view = editor.ctx.get(editorViewCtx);
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, 1, 5)));
    (find(editorContextMenuItems(editor, null), 'Bold') as MenuButton).run();
    (find(editorContextMenuItems(editor, null), 'H2') as MenuButton).run();
    caretAfter(editor, 'cell');
    (find(editorContextMenuItems(editor, null), 'Row below') as MenuButton).run();
    (find(editorContextMenuItems(editor, null), 'Column right') as MenuButton).run();
    caretAfter(editor, 'a');
    (find(editorContextMenuItems(editor, null), 'Align center') as MenuButton).run();
    const md = editor.action(getMarkdown());
    expect(md).toContain('## **word** here');
    expect(md.split('\n').filter((l) => l.startsWith('|'))).toHaveLength(4);
    expect(md).toMatch(/\| :-+: \|/);
  });

  it('refuses to delete the last column but deletes the whole table', async () => {
    const editor = await makeEditor('| a |\n| - |\n| b |\n');
    caretAfter(editor, 'b');
    (find(editorContextMenuItems(editor, null), 'Delete column') as MenuButton).run();
    expect(editor.action(getMarkdown())).toContain('| b |');
    (find(editorContextMenuItems(editor, null), 'Delete table') as MenuButton).run();
    expect(editor.action(getMarkdown())).not.toContain('|');
  });
});

describe('menu paste', () => {
  it('inserts the native clipboard text, and reports an empty clipboard without changing anything', async () => {
    const editor = await makeEditor('start');
    caretAfter(editor, 'start');
    fake.on('clipboard_get', () => 'more **text**');
    await menuPaste(editor);
    expect(editor.action(getMarkdown()).trim()).toBe('startmore **text**');
    fake.on('clipboard_get', () => {
      throw new Error('no clipboard');
    });
    await menuPaste(editor);
    expect(editor.action(getMarkdown()).trim()).toBe('startmore **text**');
    expect(document.getElementById('toast')!.textContent).toBe(CLIPBOARD_EMPTY);
  });
});
