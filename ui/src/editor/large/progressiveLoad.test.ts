import { describe, expect, it } from 'vitest';
import { serializerCtx } from '@milkdown/kit/core';
import { undoCommand } from '@milkdown/kit/plugin/history';
import { TextSelection } from '@milkdown/kit/prose/state';
import { callCommand } from '@milkdown/kit/utils';
import { useTestEditor } from '../testEditor';
import { prepareFirstPart, replaceDocument } from './largeDocuments';
import { PROGRESSIVE_MIN_CHARS, loadingRest, prepareLoadInParts, type LoadCompletion } from './progressiveLoad';
import { blockCount } from './blockGroups';
import { documentHeadings } from '../headings';
import { hiddenCommentsKey, isCommentOnly } from '../hiddenComments';

const testEditor = useTestEditor();
const { view, markdown } = testEditor;

/** Sections of headings, paragraphs in an author's own style and code, past the size loaded in parts. */
function large(title = 'Section'): string {
  const parts: string[] = [];
  for (let i = 0; parts.join('').length < PROGRESSIVE_MIN_CHARS * 1.1; i++) {
    parts.push(`## ${title} ${i % 50}\n\nPara   ${i}  __strong__ text, and *more*   words.\n\n\n* item ${i}\n* item\n\n\`\`\`\ncode ${i}\n\`\`\`\n\n`);
  }
  return parts.join('');
}

function load(text: string): LoadCompletion[] {
  const completions: LoadCompletion[] = [];
  testEditor.editor().action(replaceDocument(text, true, false, (c) => completions.push(c)));
  return completions;
}

async function restIn(): Promise<void> {
  for (let i = 0; i < 2000 && loadingRest(view().state); i++) await new Promise((r) => setTimeout(r, 0));
  expect(loadingRest(view().state)).toBe(false);
}

describe('loading a large document in parts', () => {
  it('shows the first part at once, then puts the rest after it outside the undo history', async () => {
    const text = large();
    const completions = load(text);
    const first = view().state.doc;
    expect(loadingRest(view().state)).toBe(true);
    expect(view().dom.dataset.loading).toBe('true');
    const sections = (text.match(/^## /gm) ?? []).length;
    expect(documentHeadings(first).length).toBeLessThan(sections);
    await restIn();
    expect(view().dom.dataset.loading).toBeUndefined();
    expect(completions).toHaveLength(1);
    expect(completions[0].before).toBe(first);
    expect(documentHeadings(view().state.doc)).toHaveLength(sections);
    expect(markdown()).toBe(text);
    testEditor.editor().action(callCommand(undoCommand.key));
    expect(markdown()).toBe(text);
  });

  it('writes the whole text when asked during the load, for the part as well as for the current document', () => {
    const text = large();
    load(text);
    const first = view().state.doc;
    expect(markdown()).toBe(text);
    expect(loadingRest(view().state)).toBe(false);
    // The document as it was loaded (what a pane records as saved) is written whole too.
    expect(testEditor.editor().ctx.get(serializerCtx)(first)).toBe(text);
  });

  it('keeps what is typed in the first part during the load, and only that changes', async () => {
    const text = large();
    load(text);
    const at = 4; // inside the first heading
    view().dispatch(view().state.tr.insertText('NEW ', at));
    const typed = view().state.doc;
    await restIn();
    const expected = text.replace('## Section 0', '## SeNEW ction 0');
    expect(markdown()).toBe(expected);
    expect(testEditor.editor().ctx.get(serializerCtx)(typed)).toBe(expected);
    // Undo takes back the typing, not the rest.
    testEditor.editor().action(callCommand(undoCommand.key));
    expect(markdown()).toBe(text);
  });

  it('text put at the end of the first part stays before the rest', async () => {
    const text = large();
    load(text);
    const { state } = view();
    const end = state.doc.content.size;
    const paragraph = state.schema.nodes.paragraph.create(null, state.schema.text('Typed at the end'));
    const tr = state.tr.insert(end, paragraph);
    view().dispatch(tr.setSelection(TextSelection.create(tr.doc, 1)));
    const before = blockCount(view().state.doc);
    await restIn();
    const written = markdown();
    const typedAt = written.indexOf('Typed at the end');
    expect(typedAt).toBeGreaterThan(0);
    expect(written.slice(typedAt)).toContain('## Section');
    expect(blockCount(view().state.doc)).toBeGreaterThan(before);
  });

  it.each([
    ['as loaded', () => {}],
    ['after typing in a paragraph of the first part', () => view().dispatch(view().state.tr.insertText('typed ', 20))],
    [
      'after a heading of the same name is added to the first part',
      () => {
        const { state } = view();
        view().dispatch(state.tr.insert(0, state.schema.nodes.heading.create({ level: 2 }, state.schema.text('Same 0'))));
      },
    ],
  ])('gives headings of the rest the ids that follow those of the first part, %s', async (_case, edit) => {
    load(large('Same'));
    edit();
    await restIn();
    const ids: string[] = [];
    view().state.doc.descendants((node) => {
      if (node.type.name === 'heading' && node.textContent === 'Same 0') ids.push(node.attrs.id);
      return !node.isTextblock;
    });
    expect(ids.length).toBeGreaterThan(3);
    expect(ids).toEqual(ids.map((_id, i) => (i === 0 ? 'same-0' : `same-0-#${i + 1}`)));
  });

  /** A large text whose first line links by a definition on its last. */
  const linkedAtTheEnd = () => `See [the guide][guide] first.\n\n${large()}\n[Guide]: https://example.org/guide "The guide"\n`;
  /** The links of the first group shown, as "href title". */
  const firstScreenLinks = () => {
    const links: string[] = [];
    view().state.doc.firstChild!.descendants((node) => {
      for (const mark of node.marks) if (mark.type.name === 'link') links.push(`${mark.attrs.href} ${mark.attrs.title}`);
    });
    return links;
  };

  it('loads a document with link definitions in parts too, its first screen linked by a definition at the end', async () => {
    const text = linkedAtTheEnd();
    load(text);
    expect(loadingRest(view().state)).toBe(true);
    expect(firstScreenLinks()).toEqual(['https://example.org/guide The guide']);
    await restIn();
    expect(markdown()).toBe(text);
  });

  it('shows a first part parsed ahead as it was parsed, linked by a definition at the end, and writes the text back as it was', async () => {
    const text = linkedAtTheEnd();
    const prepared = (await prepareLoadInParts(text, async () => {}))!;
    testEditor.editor().action(prepareFirstPart(prepared));
    const head = prepared.head!;
    expect(head.firstDoc.childCount).toBeGreaterThan(1);
    testEditor.editor().action(replaceDocument(text, true, false, () => {}, null, prepared));
    // Taken by this load: its slices go on with the rest, no later load may show them again.
    expect(prepared.head).toBeNull();
    const shown: unknown[] = [];
    view().state.doc.forEach((group) => group.forEach((block) => shown.push(block)));
    const parsed: unknown[] = [];
    head.firstDoc.forEach((block) => parsed.push(block));
    expect(shown.length).toBe(parsed.length);
    expect(shown.every((block, i) => block === parsed[i])).toBe(true);
    expect(firstScreenLinks()).toEqual(['https://example.org/guide The guide']);
    await restIn();
    expect(markdown()).toBe(text);
  });

  it('writes an edit next to a definition inside a list of the rest as that edit alone', async () => {
    const list = '- one\n\n  [x]: https://example.org/x\n- two [x] *here*\n';
    const text = `See [x] *first*.\n\n${large()}${list}`;
    for (const needle of ['See ', 'two ']) {
      load(text);
      await restIn();
      let at = -1;
      view().state.doc.descendants((node, pos) => {
        if (at < 0 && node.isText && node.text!.startsWith(needle)) at = pos + 3;
        return at < 0;
      });
      view().dispatch(view().state.tr.insertText('Z', at));
      const i = text.indexOf(needle) + 3;
      expect(markdown()).toBe(`${text.slice(0, i)}Z${text.slice(i)}`);
    }
  });

  it('writes back the tables of the rest as they were, however uneven their rows', async () => {
    // A header alone (a README's empty "Authors" table), a short row, a long row, a short row under alignments.
    const tables = '| Author |\n| ------ |\n\n| a | b |\n| - | - |\n| c |\n\n| d | e |\n| - | - |\n| f | g | h |\n\n| i | j |\n| :-: | --: |\n| k |\n\n';
    const body = large();
    const at = body.indexOf('## Section', body.length / 2);
    const text = body.slice(0, at) + tables + body.slice(at);
    load(text);
    await restIn();
    expect(markdown()).toBe(text);
  });

  it('shows and keeps the rest of a document with no heading in its first part', async () => {
    const text = large().replace(/^## /gm, '');
    load(text);
    await restIn();
    expect(blockCount(view().state.doc)).toBeGreaterThan(1000);
    view().dispatch(view().state.tr.insertText('Z', 2)); // in the first paragraph of the first group
    expect(markdown()).toBe(`Z${text}`);
  });

  it('hides the comment-only paragraphs of the rest, and only those', async () => {
    const body = large();
    const at = body.indexOf('## Section', body.length / 2);
    const text = `${body.slice(0, at)}<!-- a note -->\n\nText <!-- beside -->\n\n${body.slice(at)}<!-- last -->\n`;
    load(text);
    await restIn();
    const hidden = (hiddenCommentsKey.getState(view().state)?.find() ?? []).map((d) => view().state.doc.nodeAt(d.from)?.textContent ?? '');
    expect(hidden).toEqual(['', '']);
    const { doc } = view().state;
    const comments: string[] = [];
    doc.descendants((node, pos) => {
      if (node.type.name === 'paragraph' && isCommentOnly(node)) comments.push(String(pos));
      return !node.isTextblock;
    });
    expect((hiddenCommentsKey.getState(view().state)?.find() ?? []).map((d) => String(d.from))).toEqual(comments);
    expect(markdown()).toBe(text);
  });

  it('drops the rest of a document replaced before it came in', async () => {
    load(large());
    load('# Another\n\nSmall.\n');
    for (let i = 0; i < 50; i++) await new Promise((r) => setTimeout(r, 0));
    expect(markdown()).toBe('# Another\n\nSmall.\n');
  });
});
