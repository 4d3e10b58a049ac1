import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { editorViewCtx, serializerCtx } from '@milkdown/kit/core';
import { TextSelection } from '@milkdown/kit/prose/state';
import { createEditor } from '../editor';
import { replaceDocument } from '../large/largeDocuments';
import { alertBlockquote, currentAlert, setAlert } from './alerts';
import { applyInlineCodeAtCaret, compositionInlineCodePlugin } from './compositionInlineCode';
import { editingExperiencePlugin, markerDecorations } from './editingExperience';
import { isMarkdownLine, pasteAsCodeBlock, pasteAsCodeBlockPlugin } from './paste';

describe('the Markdown-looking line rule', () => {
  const lines: Array<[string, boolean]> = [
    ['plain prose', false],
    ['# heading', true],
    ['   ## indented heading', true],
    ['- item', true],
    ['* item', true],
    ['+ item', true],
    ['12. item', true],
    ['3) item', true],
    ['> quote', true],
    ['```js', true],
    ['~~~', true],
    ['| a | b |', true],
    ['| a | b |  ', true],
    ['-no space', false],
    ['#hashtag', false],
    ['    # four spaces is code', false],
  ];
  it.each(lines)('%s → %s', (line, expected) => expect(isMarkdownLine(line)).toBe(expected));
});

describe('editing plug-ins in a real editor', () => {
  let editor: Editor;
  const view = () => editor.ctx.get(editorViewCtx);
  const markdown = () => editor.ctx.get(serializerCtx)(view().state.doc);
  const load = (text: string) => editor.action(replaceDocument(text, true));
  const caretAfter = (text: string) => {
    let at = -1;
    view().state.doc.descendants((node, pos) => {
      if (at < 0 && node.isText && node.text!.includes(text)) at = pos + node.text!.indexOf(text) + text.length;
    });
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, at)));
  };
  const markers = () => markerDecorations(view().state).map((d) => (d.spec as { key: string }).key.split(':').slice(2).join(':'));

  beforeAll(async () => {
    const root = document.createElement('div');
    document.body.append(root);
    editor = await createEditor({
      root,
      onChange: () => {},
      onUpload: async () => '',
      uploadImages: async () => [],
      resolveImageUrl: (s) => s,
      plugins: { alerts: alertBlockquote, editing: [editingExperiencePlugin, pasteAsCodeBlockPlugin, compositionInlineCodePlugin] },
    });
  });
  afterAll(() => editor.destroy());

  it('draws the markers of the caret’s heading, bold run and link', () => {
    load('### Title\n\nsome **bold *and* more** text [site](https://e.org) end\n');
    caretAfter('Tit');
    expect(markers()).toEqual(['###']);
    caretAfter('bo');
    expect(markers()).toEqual(['**', '**']);
    caretAfter('si');
    expect(markers()).toEqual(['[', '](https://e.org)']);
    caretAfter('te');
    expect(markers()).toEqual([]);
  });

  it('alerts: read from the marker, written back as a line of their own, set and removed', () => {
    load('> [!note]\n> text\n\n> [!TIP]\n\n> [!NOTICE] stays\n');
    const quotes: Array<string | null> = [];
    view().state.doc.forEach((node) => quotes.push(node.attrs.alert ?? null));
    expect(quotes).toEqual(['note', 'tip', null]);
    // Unedited, the document comes back as written.
    expect(markdown()).toBe('> [!note]\n> text\n\n> [!TIP]\n\n> [!NOTICE] stays\n');
    caretAfter('tex');
    expect(currentAlert(view())).toBe('note');
    setAlert(view(), 'warning');
    expect(markdown()).toMatch(/^> \[!WARNING\]/);
    setAlert(view(), null);
    expect(markdown()).toMatch(/^> text/);
  });

  it('pastes several plain lines as one code block, but not Markdown or a single line', () => {
    load('para\n');
    caretAfter('para');
    expect(pasteAsCodeBlock(view(), 'one line')).toBe(false);
    expect(pasteAsCodeBlock(view(), 'first\n- a list\n')).toBe(false);
    expect(pasteAsCodeBlock(view(), 'first line\r\nsecond line\n\n')).toBe(true);
    expect(markdown()).toContain('```\nfirst line\nsecond line\n```');
  });

  it('turns `word` before the caret into inline code after a composition', () => {
    load('say \\`hi\\`\n');
    caretAfter('`hi`');
    expect(applyInlineCodeAtCaret(view())).toBe(true);
    expect(markdown().trim()).toBe('say `hi`');
    expect(view().state.doc.textContent).toBe('say hi');
    expect(applyInlineCodeAtCaret(view())).toBe(false);
  });
});
