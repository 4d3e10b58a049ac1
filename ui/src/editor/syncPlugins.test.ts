import { describe, expect, it } from 'vitest';
import { Editor, defaultValueCtx, editorViewCtx, rootCtx } from '@milkdown/kit/core';
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { history } from '@milkdown/kit/plugin/history';
import type { EditorView } from '@milkdown/kit/prose/view';
import { replaceAll } from '@milkdown/kit/utils';
import { withCheapSyncPlugins } from './editor';

async function make(preset: MilkdownPlugin[]): Promise<EditorView> {
  const root = document.createElement('div');
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, '');
    })
    .use(preset)
    .use(gfm)
    .use(history);
  await editor.create();
  editor.action(replaceAll('# A\n\ntext\n\n# A\n\n3. one\n4. two\n\n- x\n', true));
  return editor.ctx.get(editorViewCtx);
}

/** Finds the position just inside the first textblock whose text is `text`. */
function inside(view: EditorView, text: string): number {
  let at = -1;
  view.state.doc.descendants((node, pos) => {
    if (at < 0 && node.isTextblock && node.textContent === text) at = pos + 1;
    return at < 0;
  });
  if (at < 0) throw new Error(`no block ${text}`);
  return at;
}

describe('heading-id and list-order plug-ins', () => {
  it('give the same documents as the preset originals through a run of edits', async () => {
    const original = await make(commonmark);
    const ours = await make(withCheapSyncPlugins(commonmark));
    const edits: Array<(view: EditorView) => void> = [
      (v) => v.dispatch(v.state.tr.insertText(' more', inside(v, 'text') + 4)),
      (v) => v.dispatch(v.state.tr.insertText('B', inside(v, 'A') + 1)),
      (v) => v.dispatch(v.state.tr.insertText('X', inside(v, 'AB'))),
      (v) => {
        const { schema } = v.state;
        v.dispatch(v.state.tr.insert(v.state.doc.content.size, schema.nodes.heading.create({ level: 2 }, schema.text('A'))));
      },
      (v) => {
        const item = v.state.doc.nodeAt(inside(v, 'one') - 2)!;
        v.dispatch(v.state.tr.insert(inside(v, 'one') - 2, item.type.create({ ...item.attrs, label: '?' }, item.content)));
      },
      (v) => v.dispatch(v.state.tr.insertText('!', inside(v, 'two') + 3)),
      (v) => v.dispatch(v.state.tr.delete(inside(v, 'XAB') - 1, inside(v, 'XAB') + 4)),
    ];
    for (const edit of edits) {
      edit(original);
      edit(ours);
      expect(ours.state.doc.toJSON()).toEqual(original.state.doc.toJSON());
    }
    const labels: string[] = [];
    ours.state.doc.descendants((node) => {
      if (node.type.name === 'list_item' && node.attrs.listType === 'ordered') labels.push(node.attrs.label);
    });
    expect(labels).toEqual(['3.', '4.', '5.']);
  });
});
