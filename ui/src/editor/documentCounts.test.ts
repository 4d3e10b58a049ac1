import { beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { createEditor, editorView } from './editor';
import { replaceDocument } from './large/largeDocuments';
import { isGroup, ungroupedDocument } from './large/blockGroups';
import { documentCounts } from './documentCounts';
import { countWords } from '../shell/status';

let editor: Editor;

beforeAll(async () => {
  const root = document.createElement('div');
  editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
});

const view = () => editorView(editor);
const load = (text: string) => editor.action(replaceDocument(text, true));

/** What the status bar counted before: the whole text, built at once. */
function reference(doc: ProseNode) {
  const text = doc.textBetween(0, doc.content.size, '\n', ' ');
  return { words: countWords(text), characters: text.length };
}

describe('document counts', () => {
  it.each([
    ['empty', ''],
    ['one paragraph', 'Hello big world\n'],
    ['empty paragraphs between blocks', 'a\n\n<br>\n\nb\n'],
    ['marks join words', 'foo**bar** baz_qux_ *x*y\n'],
    ['lists, tasks and nesting', '- one\n- two\n  - nested three\n\n1. first\n2. second\n\n- [ ] task\n- [x] done\n'],
    ['table', '| a | b |\n| --- | --- |\n| 1 two | 3 |\n'],
    ['code, quote, rule, heading', '# Title\n\n```js\nlet a = 1;\n```\n\n> quoted words\n\n---\n\nend\n'],
    ['images, hard breaks and formulas', 'text ![alt](a.png) more\\\nnext line $x^2$ and\n\n$$\ny\n$$\n'],
    ['a document that starts with a rule', '---\n\nafter\n'],
  ])('%s: the same as counting the whole text', (_name, markdown) => {
    load(markdown);
    expect(documentCounts(view().state.doc)).toEqual(reference(view().state.doc));
  });

  it('follows edits, joins and splits of blocks', () => {
    load('first para\n\nsecond para\n\n- item\n');
    const edits: Array<() => void> = [
      () => view().dispatch(view().state.tr.insertText('x', 3)),
      () => view().dispatch(view().state.tr.insertText(' spaced ', 15)),
      () => view().dispatch(view().state.tr.split(5)),
      () => view().dispatch(view().state.tr.delete(10, 18)),
      () => view().dispatch(view().state.tr.insert(0, view().state.schema.nodes.paragraph.create())),
    ];
    for (const edit of edits) {
      edit();
      expect(documentCounts(view().state.doc)).toEqual(reference(view().state.doc));
    }
  });

  it('a document in groups counts as its blocks, before and after an edit inside a group', () => {
    load(Array.from({ length: 300 }, (_, i) => `para ${i} has words`).join('\n\n') + '\n');
    expect(isGroup(view().state.doc.firstChild)).toBe(true);
    expect(documentCounts(view().state.doc)).toEqual(reference(ungroupedDocument(view().state.doc)));
    view().dispatch(view().state.tr.insertText(' and two more', 30));
    expect(documentCounts(view().state.doc)).toEqual(reference(ungroupedDocument(view().state.doc)));
  });
});
