import { describe, expect, it } from 'vitest';
import { serializerCtx } from '@milkdown/kit/core';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Transform } from '@milkdown/kit/prose/transform';
import { useTestEditor } from '../testEditor';
import { parseBodySourced, replaceDocument, sliceMarkdown } from './largeDocuments';
import { PROGRESSIVE_MIN_CHARS, loadingRest } from './progressiveLoad';
import { ungroupedDocument } from './blockGroups';
import { withHeadingIds } from './slicedParse';
import { blockSourceCtx, parseSourced } from '../markdown/blockSource';
import { itemLine } from './listRuns';

const testEditor = useTestEditor();

const HEAD = '# Changes\n\nIntro.\n\n';
const lines = (...all: string[]) => HEAD + all.join('\n') + '\n';

/**
 * Texts whose top-level list is cut into runs (`cut`: some slice after the
 * first starts inside the list) or must not be (`cut: false`), sliced as
 * finely as the slicer allows (`target` characters, 1 by default).
 * `rewritten`: an edit in the list has the writer write all of it again
 * (so it does for the text read whole).
 */
const CASES: Array<{ name: string; text: string; cut: boolean; target?: number; rewritten?: boolean }> = [
  { name: 'tight bullet list', text: lines('- one', '- two', '- three', '- four'), cut: true },
  { name: 'loose only across a cut', text: lines('- one', '- two', '', '- three', '- four'), cut: true },
  { name: 'loose within a run of several items', text: lines('* one', '* two', '', '* three', '* four', '* five', '* six'), cut: true, target: 22 },
  { name: 'item with blank lines inside (spread item, tight list)', text: lines('- one', '', '  more of one', '- two', '- three'), cut: true },
  { name: 'ordered, starting at 3, every item numbered 1', text: lines('3. one', '1. two', '1. three', '1. four'), cut: true },
  { name: 'ordered with ")" after a list with "."', text: lines('1. one', '2. two', '1) three', '2) four', '3) five'), cut: true },
  {
    name: 'nested lists and nested ordered lists',
    text: lines('- one', '  - one a', '  - one b', '    1. deep', '    2. deeper', '- two', '  1. two a', '', '  2. two b', '- three'),
    cut: true,
  },
  { name: 'a list ending a slice, then a heading and a paragraph', text: lines('- one', '- two', '', '## Next', '', 'Para.', '', '- three', '- four', '', 'End.'), cut: true },
  {
    name: 'definitions inside the list and after it',
    text: lines('- see [early] and [late]', '- two', '', '  [early]: https://early.example', '- three [late]', '', '[late]: https://late.example "Late"'),
    cut: true,
    rewritten: true,
  },
  { name: 'a footnote called in one run and defined after', text: lines('- note[^a]', '- two', '- three', '', '[^a]: The note.'), cut: true },
  {
    name: 'a fence inside an item holding item-like lines',
    text: lines('- one', '', '  ```sh', '  - in code', '', '- ends the code and the item', '- two', '  ```', '  - in code again', '  ```', '- three'),
    cut: true,
  },
  { name: 'a fence at the top ends the list', text: lines('- one', '```', '- code', '```', '- new list', '- two'), cut: false },
  { name: 'thematic breaks and another bullet end the list', text: lines('- one', '- two', '* * *', '- three', '- four', '+ other', '+ list'), cut: true },
  { name: 'lazy continuation lines', text: lines('- one', 'lazy', '- two', '- three'), cut: false },
  { name: 'numbers that cannot start a list after a paragraph', text: lines('Text', '2. not a list', '3. still text', '', '- real', '- list'), cut: true },
  { name: 'tabs after the markers, and a task list', text: lines('-\tone', '-\ttwo', '', '- [ ] three', '- [x] four'), cut: true },
  { name: 'an HTML comment inside an item', text: lines('- one', '  <!--', '- not an item', '  -->', '- two', '- three'), cut: true },
  { name: 'a table delimiter row after an item', text: lines('- a | b', '- | - |', '- c'), cut: false },
  { name: 'quoted lists are not cut', text: lines('> - one', '> - two', '> - three'), cut: false },
  { name: 'CRLF line ends', text: (HEAD + '- one\n- two\n\n- three\n* * *\n- four\n').replace(/\n/g, '\r\n'), cut: true },
];

/** `doc` with an "X" typed at the start of its last paragraph. */
function typed(doc: ProseNode): ProseNode {
  let at = -1;
  doc.descendants((node, pos) => {
    if (node.type.name === 'paragraph') at = pos + 1;
  });
  return new Transform(doc).insert(at, doc.type.schema.text('X')).doc;
}

/** Where `text` starts in the text of `doc`. */
function positionOfText(doc: ProseNode, text: string): number {
  let found = -1;
  doc.descendants((node, pos) => {
    if (found < 0 && node.isText && node.text!.includes(text)) found = pos + node.text!.indexOf(text);
    return found < 0;
  });
  return found;
}

describe('long lists parsed a run of items at a time', () => {
  it.each(CASES)('$name: the document, the text written back and an edit as read whole', ({ text, cut, target = 1, rewritten = false }) => {
    const { ctx } = testEditor.editor();
    const slices = sliceMarkdown(text, 0, target, 1);
    expect(slices.join('')).toBe(text);
    expect(slices.slice(1).some((slice) => itemLine(slice.slice(0, slice.indexOf('\n')))?.indent === 0)).toBe(cut);
    // The reference: the text read whole, as a document too small to be cut is.
    const one = parseSourced(ctx, text);
    const whole = withHeadingIds(ctx, one.doc);
    const sliced = parseBodySourced(ctx, text, 0, target);
    expect(sliced.doc.toJSON()).toEqual(whole.toJSON());
    expect(sliced.doc.eq(whole)).toBe(true);
    expect(sliced.blocks).not.toBeNull();
    const source = ctx.get(blockSourceCtx)!;
    // Written as the editor's own documents are: from the loaded text.
    const write = (doc: ProseNode) => {
      source.addOwnDocument(doc);
      return ctx.get(serializerCtx)(doc);
    };
    source.load(text, whole, one.blocks, one.definitions);
    const editedWhole = write(typed(whole));
    source.load(text, sliced.doc, sliced.blocks, sliced.definitions);
    expect(write(sliced.doc)).toBe(text);
    // Typing in the last item is written as in the document read whole: one character more, where the writer can place it.
    const edited = write(typed(sliced.doc));
    expect(edited).toBe(editedWhole);
    const at = [...edited].findIndex((char, i) => char !== text[i]);
    if (!rewritten) expect(edited.slice(0, at) + edited.slice(at + 1)).toBe(text);
  });

  it('loads a document of long lists in parts as read whole, the list that ends it too', async () => {
    const { ctx } = testEditor.editor();
    const items = (n: number, marker: (i: number) => string) =>
      Array.from({ length: n }, (_, i) => `${marker(i)} change ${i}: [\`${(i * 7919).toString(16)}\`](https://example.org/${i}) *fixed*${i % 97 === 0 ? '\n' : ''}`).join('\n');
    const text = `# Changelog\n\nIntro.\n\n${items(3000, () => '*')}\n\n## Older\n\n${items(2000, (i) => `${i + 1}.`)}\n`;
    expect(text.length).toBeGreaterThan(PROGRESSIVE_MIN_CHARS);
    testEditor.editor().action(replaceDocument(text, true));
    expect(loadingRest(testEditor.view().state)).toBe(true);
    for (let i = 0; i < 5000 && loadingRest(testEditor.view().state); i++) await new Promise((r) => setTimeout(r, 0));
    expect(loadingRest(testEditor.view().state)).toBe(false);
    const loaded = ungroupedDocument(testEditor.view().state.doc);
    const whole = withHeadingIds(ctx, parseSourced(ctx, text).doc);
    // The editor gives a document that ends with a list an empty paragraph to type in after it.
    expect(whole.childCount).toBe(5);
    expect(loaded.cut(0, whole.content.size).eq(whole)).toBe(true);
    expect(testEditor.markdown()).toBe(text);
    const at = text.indexOf('change 1500:');
    testEditor.view().dispatch(testEditor.view().state.tr.insertText('X', positionOfText(testEditor.view().state.doc, 'change 1500:')));
    expect(testEditor.markdown()).toBe(`${text.slice(0, at)}X${text.slice(at)}`);
  });

  it('records a list cut into runs as one block holding its exact text', () => {
    const { ctx } = testEditor.editor();
    const list = '- one\n- two\n\n- three\n   - nested\n- four';
    const text = `${HEAD}${list}\n\n\nAfter.\n`;
    const { blocks } = parseBodySourced(ctx, text, 0, 1);
    const block = blocks!.find((b) => b.nodes[0].type.name === 'bullet_list')!;
    expect(text.slice(block.from, block.to)).toBe(list);
    expect(block.nodes[0].childCount).toBe(4);
  });
});
