import { describe, expect, it } from 'vitest';
import { schemaCtx } from '@milkdown/kit/core';
import { Fragment, Slice, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { TextSelection } from '@milkdown/kit/prose/state';
import { useTestEditor } from '../testEditor';
import { replaceDocument } from './largeDocuments';
import { GROUP_MIN_BLOCKS, GROUP_SIZE, GROUP_SPLIT_AT, isGroup, openedBlocks, ungroupedDocument, ungroupedSlice } from './blockGroups';
import { childBlocks, sameEndsByBlock } from '../markdown/topBlocks';
import { documentHeadings } from '../headings';
import { documentCounts } from '../documentCounts';
import { findMatches } from '../find/findMatches';
import { BOX_CLASS } from './lazyBlocks';
import { callCommand } from '@milkdown/kit/utils';
import { undoCommand } from '@milkdown/kit/plugin/history';

const testEditor = useTestEditor();
const { view, markdown } = testEditor;
const load = (text: string) => testEditor.editor().action(replaceDocument(text, true));

/** A document of `n` top-level blocks written in an author's own style. */
const authored = (n: number) =>
  Array.from({ length: n }, (_, i) =>
    i % 10 === 0 ? `Heading ${i}\n=====` : i % 10 === 3 ? `* item ${i}\n* item ${i}b` : i % 10 === 7 ? '```\ncode ' + i + '\n```' : `Para   ${i}  __strong__ text.`,
  ).join('\n\n\n') + '\n';

/** Position inside the text of the block `index` (of all blocks, groups opened) at `offset`. */
function inBlock(index: number, offset = 0): number {
  const { doc } = view().state;
  let seen = 0;
  let found = -1;
  doc.forEach((group, groupPos) => {
    if (found >= 0) return;
    if (index < seen + group.childCount) {
      const $group = doc.resolve(groupPos + 1);
      found = $group.posAtIndex(index - seen) + 1 + offset;
    }
    seen += group.childCount;
  });
  return found;
}

function pressKey(key: string): void {
  view().dom.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}

describe('grouped large documents', () => {
  it('group a large document, and only a large one, while keeping the default block type', () => {
    const schema = testEditor.editor().ctx.get(schemaCtx);
    expect(schema.topNodeType.contentMatch.defaultType?.name).toBe('paragraph');
    load(authored(GROUP_MIN_BLOCKS - 1));
    expect(isGroup(view().state.doc.firstChild)).toBe(false);
    load(authored(GROUP_MIN_BLOCKS * 2));
    const { doc } = view().state;
    expect(doc.childCount).toBe(Math.ceil((GROUP_MIN_BLOCKS * 2) / GROUP_SIZE));
    doc.forEach((child) => expect(isGroup(child)).toBe(true));
    // Its last block is a paragraph: nothing is appended after the last group.
    view().dispatch(view().state.tr.setSelection(TextSelection.atEnd(view().state.doc)));
    expect(view().state.doc.childCount).toBe(doc.childCount);
  });

  it('write the author’s text back byte for byte, and an edit changes only what was edited', () => {
    const text = authored(600);
    load(text);
    expect(markdown()).toBe(text);
    const at = inBlock(301, 0);
    view().dispatch(view().state.tr.insertText('NEW ', at));
    const expected = text.replace('Para   301  __strong__', 'NEW Para   301  __strong__');
    expect(markdown()).toBe(expected);
  });

  it('read headings, counts and matches through the groups', () => {
    const text = authored(400);
    load(text);
    const { doc } = view().state;
    expect(documentHeadings(doc).map((h) => h.text)).toEqual(Array.from({ length: 40 }, (_, i) => `Heading ${i * 10}`));
    const heading = documentHeadings(doc)[25];
    expect(doc.nodeAt(heading.pos)?.textContent).toBe('Heading 250');
    const flat = doc.type.create(null, Fragment.from(ungroupedSlice(new Slice(doc.content, 0, 0)).content));
    expect(documentCounts(doc)).toEqual(documentCounts(flat));
    const matches = findMatches(doc, 'code 397', false);
    expect(matches).toHaveLength(1);
    expect(doc.textBetween(matches[0][0].from, matches[0][0].to)).toBe('code 397');
  });

  it('join blocks across a group seam with one Backspace, and with one Delete', () => {
    load(authored(400));
    const seam = GROUP_SIZE; // first block of the second group: "Para   32 …"
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, inBlock(seam))));
    pressKey('Backspace');
    expect(markdown()).toContain('Para   31  __strong__ text.Para   32  __strong__ text.');
    // The end of a group's last block: Delete brings the next group's first block up.
    const last = 3 * GROUP_SIZE - 2; // block 95, the third group's last, one block before it having gone
    const end = inBlock(last) - 1 + view().state.doc.resolve(inBlock(last)).parent.nodeSize - 1;
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, end)));
    pressKey('Delete');
    expect(markdown()).toContain('Para   95  __strong__ text.Para   96  __strong__ text.');
  });

  it('delete and undo a selection across many groups', () => {
    const text = authored(400);
    load(text);
    const from = inBlock(11, 5);
    const to = inBlock(301, 5);
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, from, to)).deleteSelection());
    view().state.doc.check();
    const after = markdown();
    expect(after.split('\n\n\n')[11]).toBe('Para   301  __strong__ text.');
    expect(after.split('\n\n\n').length).toBe(text.split('\n\n\n').length - 290);
    testEditor.editor().action(callCommand(undoCommand.key));
    expect(markdown()).toBe(text);
  });

  it('split a group that grows too large, keeping the caret where it was', () => {
    load(authored(400));
    const schema = testEditor.editor().ctx.get(schemaCtx);
    const paragraphs = Array.from({ length: GROUP_SPLIT_AT }, (_, i) => schema.nodes.paragraph.create(null, schema.text(`pasted ${i}`)));
    const at = inBlock(40) - 1;
    const tr = view().state.tr.insert(at, paragraphs);
    const caret = at + paragraphs.reduce((sum, p) => sum + p.nodeSize, 0) - 1;
    view().dispatch(tr.setSelection(TextSelection.create(tr.doc, caret)));
    const { doc, selection } = view().state;
    doc.forEach((group) => expect(group.childCount).toBeLessThanOrEqual(GROUP_SIZE));
    expect(selection.$from.parent.textContent).toBe(`pasted ${GROUP_SPLIT_AT - 1}`);
    expect(markdown()).toContain(`Para   39  __strong__ text.\n\npasted 0\n\npasted 1\n\n`);
    // The new groups far from the caret are drawn when the reader comes near, like any large paste.
    const pastedGroup = doc.resolve(at).index(0) + 1;
    expect(doc.child(pastedGroup).firstChild?.textContent).toBe(`pasted ${GROUP_SIZE - 8}`);
    expect(view().dom.children[pastedGroup].classList.contains(BOX_CLASS)).toBe(true);
  });

  it('copy and paste blocks without their groups', () => {
    load(authored(400));
    const { doc } = view().state;
    const slice = doc.slice(inBlock(30), inBlock(34));
    expect(isGroup(slice.content.firstChild)).toBe(true);
    const opened = ungroupedSlice(slice);
    opened.content.forEach((node) => expect(isGroup(node)).toBe(false));
    expect(opened.openStart).toBe(slice.openStart - 1);
    expect(opened.content.textBetween(0, opened.content.size, '|')).toBe(slice.content.textBetween(0, slice.content.size, '|'));
  });

  it('open each edited document from the last one opened, block for block as if opened afresh', () => {
    load(authored(GROUP_MIN_BLOCKS * 3));
    const afresh = (doc: ProseNode) => ungroupedSlice(new Slice(doc.content, 0, 0)).content;
    const edits: Array<[string, () => void]> = [
      ['typing in a middle group', () => view().dispatch(view().state.tr.insertText('x', inBlock(301, 1)))],
      ['typing in the first block', () => view().dispatch(view().state.tr.insertText('x', inBlock(0, 1)))],
      ['typing in the last block', () => view().dispatch(view().state.tr.insertText('x', inBlock(GROUP_MIN_BLOCKS * 3 - 1, 1)))],
      ['deleting a whole group', () => {
        const { doc } = view().state;
        const second = doc.child(0).nodeSize;
        view().dispatch(view().state.tr.delete(second, second + doc.child(1).nodeSize));
      }],
      ['joining two groups, every block kept', () => {
        const { doc } = view().state;
        view().dispatch(view().state.tr.join(doc.child(0).nodeSize + doc.child(1).nodeSize + doc.child(2).nodeSize));
      }],
      ['deleting across groups', () => view().dispatch(view().state.tr.delete(inBlock(100, 1), inBlock(170, 1)))],
      ['pasting many blocks into one group', () => {
        const { doc } = view().state;
        const blocks = ungroupedSlice(new Slice(doc.content.cut(0, doc.child(0).nodeSize + doc.child(1).nodeSize), 0, 0)).content;
        view().dispatch(view().state.tr.insert(inBlock(40), blocks).insert(inBlock(40), blocks));
      }],
    ];
    ungroupedDocument(view().state.doc);
    let before = openedBlocks(view().state.doc);
    for (const [what, edit] of edits) {
      edit();
      const { doc } = view().state;
      const opened = ungroupedDocument(doc).content;
      const fresh = afresh(doc);
      expect(opened.childCount, what).toBe(fresh.childCount);
      for (let i = 0; i < fresh.childCount; i++) if (opened.child(i) !== fresh.child(i)) expect.fail(`${what}: block ${i} differs`);
      // Read in place, the blocks are the same; the ends two versions share are found as block by block.
      const blocks = openedBlocks(doc);
      expect(blocks.count, what).toBe(fresh.childCount);
      for (let i = fresh.childCount - 1; i >= 0; i -= 7) if (blocks.block(i) !== fresh.child(i)) expect.fail(`${what}: block ${i} read in place differs`);
      expect(blocks.maybeBlock(fresh.childCount)).toBeUndefined();
      expect(blocks.sameEnds(before), what).toEqual(sameEndsByBlock(blocks, before));
      // Against the blocks as a flat document holds them (a load's), likewise.
      const flatBefore = childBlocks(ungroupedDocument(before.doc));
      expect(blocks.sameEnds(flatBefore), what).toEqual(sameEndsByBlock(blocks, flatBefore));
      before = blocks;
    }
  });
});
