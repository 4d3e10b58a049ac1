import { describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { createEditor, editorView } from '../editor/editor';
import { replaceDocument } from '../editor/large/largeDocuments';
import { LAZY_MIN_BLOCKS, revealPosition } from '../editor/large/lazyBlocks';
import { SPELL_ERROR_CLASS, isProseAt, spellMarksPlugin, wordsOfBlock } from './spellMarks';

const asked: string[][] = [];
const DICTIONARY = new Set(['the', 'cat', 'sat', 'on', 'mat', 'and', 'see', 'or', 'mail', 'run', 'dont', 'item', 'fix', 'at', 'now']);
const spell = spellMarksPlugin({
  languages: () => ['en_US'],
  misspelt: async (words) => {
    asked.push(words);
    return words.filter((w) => !DICTIONARY.has(w.toLowerCase()));
  },
});

async function editorWith(text: string): Promise<Editor> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = await createEditor({
    root,
    onChange: () => {},
    onUpload: async () => '',
    uploadImages: async () => [],
    resolveImageUrl: (s) => s,
    plugins: { spell: [spell] },
  });
  editor.action(replaceDocument(text, true, false));
  return editor;
}

const marked = (editor: Editor) => [...editorView(editor).dom.querySelectorAll(`.${SPELL_ERROR_CLASS}`)].map((el) => el.textContent);

async function until<T>(probe: () => T, what: string): Promise<T> {
  for (let i = 0; i < 200; i++) {
    const value = probe();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`no ${what}: ${JSON.stringify(probe())}`);
}

describe('misspelt words of a document', () => {
  it('are marked as soon as it is open, never in code, inline code or addresses; an edit is checked again', async () => {
    const text = [
      'The cat sst on teh mat.',
      '',
      'See `teh` and https://example.org/teh or mail@teh.org, ~/teh/path, snake_teh, v2teh and NASA and dont.',
      '',
      '```',
      'teh code',
      '```',
      '',
      '- a lisst item',
    ].join('\n');
    const editor = await editorWith(text);
    await until(() => marked(editor).length >= 3 && marked(editor), 'marks').catch(() => null);
    expect(marked(editor)).toEqual(['sst', 'teh', 'lisst']);
    // A word is asked once, whatever its count.
    expect(asked.flat().filter((w) => w === 'teh')).toHaveLength(1);

    const view = editorView(editor);
    const end = view.state.doc.firstChild!.nodeSize - 1;
    view.dispatch(view.state.tr.insertText(' blorp', end - 1));
    expect(await until(() => marked(editor).includes('blorp') && marked(editor), 'mark of the edit')).toEqual(['sst', 'teh', 'blorp', 'lisst']);
    await editor.destroy();
  });

  it('gives the words and places that the suggestions may touch', async () => {
    const editor = await editorWith('Fix teh `teh` at https://x.org/teh now\n');
    const doc = editorView(editor).state.doc;
    const block = doc.firstChild!;
    expect(wordsOfBlock(block, 0).map((w) => [w.word, doc.textBetween(w.from, w.to)])).toEqual([
      ['Fix', 'Fix'],
      ['teh', 'teh'],
      ['at', 'at'],
      ['now', 'now'],
    ]);
    const offsetOf = (needle: string, nth = 0) => {
      let at = -1;
      for (let i = 0; i <= nth; i++) at = block.textContent.indexOf(needle, at + 1);
      return at + 1;
    };
    expect([isProseAt(block, offsetOf('teh')), isProseAt(block, offsetOf('teh', 1)), isProseAt(block, offsetOf('x.org'))]).toEqual([true, false, false]);
    await editor.destroy();
  });

  it('of a large document are looked up in the blocks drawn, and in a block once it is drawn', async () => {
    const count = LAZY_MIN_BLOCKS * 2;
    // Words with digits are not prose: the digits are spelt as letters.
    const word = (i: number) => `blok${[...String(i)].map((d) => 'abcdefghij'[Number(d)]).join('')}`;
    const text = Array.from({ length: count }, (_, i) => `The cat sat on ${word(i)}.`).join('\n\n');
    asked.length = 0;
    const editor = await editorWith(text);
    await until(() => marked(editor).includes(word(0)), 'marks of the first blocks');
    const view = editorView(editor);
    const lastWord = word(count - 1);
    expect(asked.flat()).not.toContain(lastWord);
    expect(asked.flat().length).toBeLessThan(count / 2);
    revealPosition(view, view.state.doc.content.size - 2);
    await until(() => marked(editor).includes(lastWord), 'the mark of a block drawn later');
    expect(marked(editor)).toContain(word(0));
    await editor.destroy();
  });
});
