import { beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { serializerCtx } from '@milkdown/kit/core';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { undo } from '@milkdown/kit/prose/history';
import { createEditor, editorView } from './editor';
import { replaceDocument } from './large/largeDocuments';
import { isGroup, ungroupedDocument } from './large/blockGroups';
import { rereadChangedBlocks } from './sourceReread';

let editor: Editor;
let fresh: Editor;

const newEditor = () =>
  createEditor({ root: document.createElement('div'), onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });

beforeAll(async () => {
  editor = await newEditor();
  fresh = await newEditor();
});

const view = () => editorView(editor);
const written = () => editor.ctx.get(serializerCtx)(view().state.doc);

/**
 * The document's blocks as JSON, groups opened, heading ids left out (the
 * editor gives them after a change) and a last empty paragraph too (the typing
 * area after a last quote, which a change brings and a load does not).
 */
function blocksOf(doc: ProseNode): unknown {
  const json = JSON.parse(JSON.stringify(ungroupedDocument(doc).toJSON(), (key, value) => (key === 'id' ? undefined : value)));
  const last = json.content[json.content.length - 1];
  if (json.content.length > 1 && last.type === 'paragraph' && !last.content) json.content.pop();
  return json;
}

const many = (n: number, word = 'Paragraph') => Array.from({ length: n }, (_, i) => `${word} ${i} with *some* words.`).join('\n\n');
const grouped = `# Title\n\n${many(120)}\n\n- a list\n- of items\n\n${many(120, 'More')}\n`;

/** [name, loaded text, text after the edit, whether it is read again in part (else whole), and of the loaded blocks, how many at least stay] */
const EDITS: Array<[string, string, (text: string) => string, boolean, number?]> = [
  ['a word typed in a paragraph', grouped, (t) => t.replace('Paragraph 60 with', 'Paragraph 60 xx with'), true, 240],
  ['a paragraph split in two', grouped, (t) => t.replace('Paragraph 60 with', 'Paragraph 60\n\nwith'), true, 240],
  ['two paragraphs joined by removing the blank line', grouped, (t) => t.replace('words.\n\nParagraph 61', 'words.\nParagraph 61'), true, 240],
  ['a block deleted', grouped, (t) => t.replace('Paragraph 60 with *some* words.\n\n', ''), true, 240],
  ['a heading and a list added', grouped, (t) => t.replace('Paragraph 60', '## New\n\n- one\n- two\n\nParagraph 60'), true, 240],
  ['a blank line added between blocks', grouped, (t) => t.replace('words.\n\nParagraph 61', 'words.\n\n\n\nParagraph 61'), true, 240],
  ['a line that continues the list', grouped, (t) => t.replace('- of items\n\nMore 0', '- of items\nMore 0'), true, 240],
  ['the first and last blocks edited', grouped, (t) => `# Title!${t.slice(7, -2)}!\n`, true],
  ['a fence opened that takes the rest', grouped, (t) => t.replace('More 70', '```\nMore 70'), true, 180],
  ['blocks far apart edited (one part read)', grouped, (t) => t.replace('Paragraph 10 ', 'Paragraph ten ').replace('More 10 ', 'More ten '), true],
  ['a link definition added: the whole text is read', grouped, (t) => t.replace('Paragraph 60', '[x]: https://example.org\n\nParagraph 60 [x]'), false],
  ['a reference used with its definition elsewhere', 'See [a][r].\n\nText.\n\nMore.\n\nEnd.\n\n[r]: https://example.org/r\n', (t) => t.replace('Text.', 'Text [r] here.'), true],
  ['front matter fences in the body are only a rule and a paragraph', 'Intro.\n\nEnd.\n', (t) => t.replace('End.', '---\nx\n---\n\nEnd.'), true],
  ['everything deleted: the whole text is read', 'One.\n\nTwo.\n', () => '', false],
  ['a small document with the caret text changed', 'A *b* c\n\n> quote\n', (t) => t.replace('quote', 'quoted text'), true],
];

describe('leaving source mode after an edit', () => {
  it.each(EDITS)('%s', (name, loaded, edit, local, kept = 0) => {
    editor.action(replaceDocument(loaded.replace(/\n$/, '') + '\n', true));
    const text = written();
    const before = ungroupedDocument(view().state.doc);
    const wasGrouped = isGroup(view().state.doc.firstChild);
    const body = edit(text);
    const reread = editor.action(rereadChangedBlocks(body, null));
    expect(reread).toBe(local);
    if (!reread) return;
    // Byte for byte the text written, and the blocks a whole read gives.
    expect(written()).toBe(body);
    fresh.action(replaceDocument(body, true));
    expect(blocksOf(view().state.doc)).toEqual(blocksOf(editorView(fresh).state.doc));
    // Blocks away from the edit are the very nodes they were; large documents stay grouped.
    const after = ungroupedDocument(view().state.doc);
    const old = new Set<ProseNode>();
    before.forEach((node) => old.add(node));
    let same = 0;
    after.forEach((node) => (same += old.has(node) ? 1 : 0));
    expect(same).toBeGreaterThanOrEqual(kept);
    expect(isGroup(view().state.doc.firstChild)).toBe(wasGrouped);
    // One step of the undo history takes the blocks back; the blank lines between blocks are no part of the document.
    if (ungroupedDocument(view().state.doc).childCount === before.childCount && same === before.childCount) return;
    undo(view().state, view().dispatch);
    const undone = ungroupedDocument(view().state.doc);
    before.forEach((node, _o, i) => expect(undone.child(i)).toBe(node));
    if (!name.startsWith('a blank line')) expect(written()).toBe(text);
  });

  it('an unchanged text changes nothing, and a later edit in the editor is written as it was made', () => {
    editor.action(replaceDocument(grouped, true));
    const doc = view().state.doc;
    const text = written();
    expect(editor.action(rereadChangedBlocks(text, null))).toBe(true);
    expect(view().state.doc).toBe(doc);
    const body = text.replace('Paragraph 5 with', 'Paragraph  5  with');
    editor.action(rereadChangedBlocks(body, null));
    const at = written().indexOf('More 3 ');
    let pos = 0;
    view().state.doc.descendants((node, p) => {
      if (node.isText && node.text!.startsWith('More 3 ')) pos = p;
      return pos === 0;
    });
    view().dispatch(view().state.tr.insertText('Z', pos));
    expect(written()).toBe(body.slice(0, at) + 'Z' + body.slice(at));
  });
});
