import { beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { serializerCtx } from '@milkdown/kit/core';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { TextSelection, type Transaction } from '@milkdown/kit/prose/state';
import { createEditor, editorView } from '../editor';
import { replaceDocument } from '../large/largeDocuments';
import { blockSourceCtx } from './blockSource';
import { GROUP_MIN_BLOCKS, isGroup } from '../large/blockGroups';

let editor: Editor;

beforeAll(async () => {
  const root = document.createElement('div');
  editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
});

const view = () => editorView(editor);
const write = (doc: ProseNode) => editor.ctx.get(serializerCtx)(doc);

/** The document written whole, as if no document had been written before; the written-on layout is kept. */
function writtenWhole(doc: ProseNode): string {
  const source = editor.ctx.get(blockSourceCtx) as unknown as { layout: unknown };
  const kept = source.layout;
  source.layout = null;
  const text = write(doc);
  source.layout = kept;
  return text;
}

/** A small deterministic random source. */
function random(seed: number) {
  let state = seed;
  return (n: number) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
}

/** Edits of every kind that change top-level blocks: typing, deleting across blocks, splitting, new and removed blocks, a block type change. */
function randomEdit(pick: (n: number) => number): void {
  const { state } = view();
  const doc = state.doc;
  const size = doc.content.size;
  const at = pick(size + 1);
  const tr: Transaction = state.tr;
  try {
    switch (pick(7)) {
      case 0:
      case 1: {
        const $pos = doc.resolve(at);
        if ($pos.parent.isTextblock) tr.insertText(pick(4) === 0 ? ' ' : 'xy', at);
        break;
      }
      case 2:
        tr.delete(at, Math.min(size, at + 1 + pick(30)));
        break;
      case 3:
        tr.split(at);
        break;
      case 4: {
        const index = pick(doc.childCount + 1);
        let pos = 0;
        for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
        tr.insert(pos, state.schema.nodes.paragraph.create(null, state.schema.text(`new ${pick(100)}`)));
        break;
      }
      case 5: {
        const index = pick(doc.childCount);
        let pos = 0;
        for (let i = 0; i < index; i++) pos += doc.child(i).nodeSize;
        if (doc.childCount > 1) tr.delete(pos, pos + doc.child(index).nodeSize);
        break;
      }
      case 6: {
        const $pos = doc.resolve(at);
        if ($pos.parent.type.name === 'paragraph') tr.setSelection(TextSelection.create(doc, at)).setBlockType(at, at, state.schema.nodes.heading, { level: 2 });
        break;
      }
    }
  } catch {
    return; // an edit that does not fit there
  }
  if (tr.docChanged) view().dispatch(tr);
}

const DOCUMENTS: Record<string, string> = {
  'mixed blocks with odd spacing': '# Title\n\n\nPara one *emph*.\n\n\n* star\n* list\n\n1) one\n2) two\n\n> quote\n\n```js\ncode\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n---\nLast line',
  'link definitions': 'See [a][ref] and [b].\n\nMore text.\n\n[ref]: https://example.com/a\n[b]: https://example.com/b\n\nTail paragraph.\n',
  'definitions inside list items and quotes': 'See [a] and [b].\n\n- one\n\n  [a]: https://example.com/a\n- two [b]\n  - [c]: /c\n\n> quoted\n>\n> [b]: https://example.com/b\n\n1. last [c]\n',
  'an open fence at the end': 'Intro.\n\nMiddle.\n\n```\nnever closed\n',
  'html and comments': '<div>\nblock\n</div>\n\n<!-- note -->\n\nText <kbd>x</kbd>.\n\n  indented para\n',
  'many short paragraphs': Array.from({ length: 60 }, (_, i) => `Paragraph ${i} with some words.`).join('\n\n') + '\n',
};

/** A document grouped when loaded (over GROUP_MIN_BLOCKS blocks), in an author's own spacing, with a definition and an open fence at its end. */
const GROUPED =
  Array.from({ length: GROUP_MIN_BLOCKS + 60 }, (_, i) =>
    i % 9 === 0 ? `Heading ${i}\n===` : i % 9 === 4 ? `* item ${i}\n* [ref] ${i}` : i % 9 === 6 ? '```\ncode ' + i + '\n```' : `Para   ${i}  __strong__.`,
  ).join('\n\n\n') + '\n\n[ref]: https://example.com/r\n\n```\nopen\n';

/** An edit at the seam of two groups: their blocks joined into one group, or typing, a new line or a deletion across it. */
function seamEdit(pick: (n: number) => number): void {
  const { state } = view();
  const doc = state.doc;
  if (doc.childCount < 2) return;
  const index = 1 + pick(doc.childCount - 1);
  let seam = 0;
  for (let i = 0; i < index; i++) seam += doc.child(i).nodeSize;
  const tr: Transaction = state.tr;
  try {
    switch (pick(4)) {
      case 0:
        if (isGroup(doc.child(index - 1)) && isGroup(doc.child(index))) tr.join(seam);
        break;
      case 1:
        tr.delete(Math.max(0, seam - 1 - pick(12)), Math.min(doc.content.size, seam + 1 + pick(12)));
        break;
      case 2:
        tr.insertText('ab', seam + 2);
        break;
      case 3:
        tr.split(seam + 2 + pick(4));
        break;
    }
  } catch {
    return;
  }
  if (tr.docChanged) view().dispatch(tr);
}

describe('writing on from the last document written', () => {
  it.each(Object.entries(DOCUMENTS))('%s: every edit is written as writing the whole document would', (_name, markdown) => {
    for (const seed of [1, 2, 3, 4]) {
      editor.action(replaceDocument(markdown, true));
      const pick = random(seed);
      expect(write(view().state.doc)).toBe(markdown);
      for (let step = 0; step < 40; step++) {
        randomEdit(pick);
        const doc = view().state.doc;
        expect(write(doc), `seed ${seed}, step ${step}`).toBe(writtenWhole(doc));
      }
    }
  });

  it('a grouped document: every edit, across group seams too, is written as writing the whole document would', () => {
    for (const seed of [5, 6, 7]) {
      editor.action(replaceDocument(GROUPED, true));
      expect(isGroup(view().state.doc.firstChild)).toBe(true);
      // The high bits of the generator: its low bits repeat every few calls, and the edits would too.
      const next = random(seed);
      const pick = (n: number) => Math.floor(next(2147483648) / 65536) % n;
      expect(write(view().state.doc)).toBe(GROUPED);
      for (let step = 0; step < 40; step++) {
        if (pick(2) === 0) seamEdit(pick);
        else randomEdit(pick);
        const doc = view().state.doc;
        expect(write(doc), `seed ${seed}, step ${step}`).toBe(writtenWhole(doc));
      }
    }
  });

  it('an unedited document and an edit undone come back as loaded, from any earlier document', () => {
    const markdown = DOCUMENTS['mixed blocks with odd spacing'];
    editor.action(replaceDocument(markdown, true));
    const loaded = view().state.doc;
    view().dispatch(view().state.tr.insertText('zz', 12));
    const edited = view().state.doc;
    expect(write(edited)).toBe(writtenWhole(edited));
    expect(write(loaded)).toBe(markdown);
    expect(write(edited)).toBe(writtenWhole(edited));
  });
});
