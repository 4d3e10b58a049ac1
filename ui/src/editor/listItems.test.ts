import { describe, expect, it } from 'vitest';
import { Editor, defaultValueCtx, editorViewCtx, rootCtx, serializerCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import { history } from '@milkdown/kit/plugin/history';
import { NodeSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { listItemBlockConfig, listItemView } from './listItems';

// The bare preset writes bullets as `*`.
const MARKDOWN = '* one\n* two\n  * nested\n\n1. first\n2. second\n\n* [ ] open task\n* [x] done task\n';

async function make(markdown: string): Promise<{ view: EditorView; serialize: () => string }> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
      ctx.set(defaultValueCtx, markdown);
      ctx.update(listItemBlockConfig.key, (defaults) => ({
        ...defaults,
        renderLabel: ({ label, listType, checked }) => (checked === true ? '☑' : checked === false ? '☐' : listType === 'bullet' ? '•' : label),
      }));
    })
    .use(commonmark)
    .use(gfm)
    .use(history)
    .use([listItemBlockConfig, listItemView]);
  await editor.create();
  const view = editor.ctx.get(editorViewCtx);
  return { view, serialize: () => editor.ctx.get(serializerCtx)(view.state.doc) };
}

const labels = (view: EditorView) =>
  [...view.dom.querySelectorAll('.milkdown-list-item-block > li.list-item > .label-wrapper > span')].map((span) => [span.textContent, span.className]);

function positionOf(view: EditorView, text: string): number {
  let at = -1;
  view.state.doc.descendants((node, pos) => {
    if (at < 0 && node.type.name === 'list_item' && node.textContent.startsWith(text)) at = pos;
    return at < 0;
  });
  return at;
}

describe('list-item view', () => {
  it('renders the block structure with labels and keeps the Markdown unchanged', async () => {
    const { view, serialize } = await make(MARKDOWN);
    expect(labels(view)).toEqual([
      ['•', 'milkdown-icon label bullet'],
      ['•', 'milkdown-icon label bullet'],
      ['•', 'milkdown-icon label bullet'],
      ['1.', 'milkdown-icon label ordered'],
      ['2.', 'milkdown-icon label ordered'],
      ['☐', 'milkdown-icon label unchecked'],
      ['☑', 'milkdown-icon label checked'],
    ]);
    const wrapper = view.dom.querySelector('.label-wrapper')!;
    expect(wrapper.getAttribute('contenteditable')).toBe('false');
    const content = view.dom.querySelector('.milkdown-list-item-block .children > .content-dom')!;
    expect(content.getAttribute('data-content-dom')).toBe('true');
    expect(content.querySelector('p')?.textContent).toBe('one');
    expect(serialize()).toBe(MARKDOWN);
  });

  it('toggles a task from its box, leaves bullets to the editor, and follows attribute changes', async () => {
    const { view, serialize } = await make(MARKDOWN);
    const boxes = () => [...view.dom.querySelectorAll('.label-wrapper')];
    const open = boxes()[5];
    const event = new Event('pointerdown', { bubbles: true, cancelable: true });
    open.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(serialize()).toContain('* [x] open task');
    expect(labels(view)[5]).toEqual(['☑', 'milkdown-icon label checked']);

    const bullet = new Event('pointerdown', { bubbles: true, cancelable: true });
    boxes()[0].dispatchEvent(bullet);
    expect(bullet.defaultPrevented).toBe(false);
    expect(serialize()).toContain('* one');

    view.dispatch(view.state.tr.setNodeAttribute(positionOf(view, 'two'), 'checked', false));
    expect(labels(view)[1]).toEqual(['☐', 'milkdown-icon label unchecked']);
    expect(serialize()).toContain('* [ ] two');
  });

  it('marks a selected item and clears the mark when the selection leaves', async () => {
    const { view } = await make(MARKDOWN);
    const pos = positionOf(view, 'two');
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)));
    const selected = view.dom.querySelectorAll('.milkdown-list-item-block.selected > li.ProseMirror-selectednode');
    expect(selected).toHaveLength(1);
    expect(selected[0].textContent).toContain('two');
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, positionOf(view, 'first'))));
    expect(view.dom.querySelectorAll('.selected')).toHaveLength(1);
    expect(view.dom.querySelector('.selected')!.textContent).toContain('first');
  });
});
