import { afterEach, describe, expect, it } from 'vitest';
import { Editor, editorViewCtx, parserCtx, prosePluginsCtx, rootCtx, schemaCtx, serializerCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { history, undoCommand } from '@milkdown/kit/plugin/history';
import { AllSelection, EditorState, TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { callCommand } from '@milkdown/kit/utils';
import { BOX_CLASS, LAZY_MIN_BLOCKS, installLazyBlockViews, lazyBlocks, revealPosition } from './lazyBlocks';
import { estimateBlockHeight } from './blockHeights';

const editors: Editor[] = [];

async function make(markdown: string): Promise<{ editor: Editor; view: EditorView }> {
  const root = document.createElement('div');
  document.body.append(root);
  const editor = Editor.make()
    .config((ctx) => {
      ctx.set(rootCtx, root);
    })
    .use(commonmark)
    .use(history)
    .use(lazyBlocks);
  await editor.create();
  editors.push(editor);
  const view = editor.ctx.get(editorViewCtx);
  // As a pane does: the views are installed on the empty document, then a document is loaded.
  installLazyBlockViews(view);
  const doc = editor.ctx.get(parserCtx)(markdown);
  view.updateState(EditorState.create({ schema: editor.ctx.get(schemaCtx), doc, plugins: editor.ctx.get(prosePluginsCtx) }));
  return { editor, view };
}

afterEach(async () => {
  for (const editor of editors.splice(0)) await editor.destroy();
  document.body.replaceChildren();
});

const doc = (n: number) =>
  Array.from({ length: n }, (_, i) => (i % 10 === 0 ? `## Heading ${i}` : i % 10 === 5 ? '```js\ncode ' + i + '\n```' : `Paragraph ${i} text.`)).join('\n\n') + '\n';

/** Top-level elements: the tag, or "box". */
const shapes = (view: EditorView) => [...view.dom.children].map((el) => (el.classList.contains(BOX_CLASS) ? 'box' : el.tagName.toLowerCase()));

/** Position of the start of top-level block `index`. */
const blockPos = (view: EditorView, index: number) => view.state.doc.resolve(0).posAtIndex(index, 0);

describe('lazily drawn blocks', () => {
  it('draw small documents whole and large ones near the caret only', async () => {
    const small = await make(doc(LAZY_MIN_BLOCKS - 1));
    expect(shapes(small.view)).not.toContain('box');
    const large = await make(doc(400));
    const seen = shapes(large.view);
    expect(seen[0]).toBe('h2');
    expect(seen.slice(0, 5)).not.toContain('box');
    expect(seen.filter((s) => s === 'box').length).toBeGreaterThan(300);
    expect(seen.length).toBe(large.view.state.doc.childCount);
  });

  it('draw the blocks around a selection scrolled into view, and around a revealed position', async () => {
    const { view } = await make(doc(400));
    const far = blockPos(view, 301) + 1;
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, far)).scrollIntoView());
    expect(shapes(view).slice(295, 306)).not.toContain('box');
    expect(view.nodeDOM(blockPos(view, 301))?.textContent).toBe('Paragraph 301 text.');
    revealPosition(view, blockPos(view, 150));
    expect(shapes(view)[150]).toBe('h2');
    expect(shapes(view)[390]).toBe('box');
    // The one-off decorations go with the next transaction.
    view.dispatch(view.state.tr.insertText('!', far));
    expect(view.dom.querySelectorAll(`.${BOX_CLASS}`).length).toBeGreaterThan(200);
    expect(view.nodeDOM(blockPos(view, 301))?.textContent).toBe('!Paragraph 301 text.');
  });

  it('keep both ends of a selection drawn (select all) and copy every block', async () => {
    const { view } = await make(doc(400));
    view.dispatch(view.state.tr.setSelection(new AllSelection(view.state.doc)));
    const seen = shapes(view);
    expect(seen[0]).not.toBe('box');
    expect(seen[seen.length - 1]).not.toBe('box');
    expect(view.state.selection.content().content.childCount).toBe(400);
  });

  it('keep boxes through edits made elsewhere, and the Markdown is untouched by drawing', async () => {
    const { editor, view } = await make(doc(400));
    const serialize = () => editor.ctx.get(serializerCtx)(view.state.doc);
    const before = serialize();
    const far = blockPos(view, 351) + 1;
    view.dispatch(view.state.tr.insertText('X', far));
    expect(shapes(view)[351]).toBe('box');
    expect(serialize()).toBe(before.replace('Paragraph 351', 'XParagraph 351'));
    revealPosition(view, far);
    expect(view.nodeDOM(blockPos(view, 351))?.textContent).toBe('XParagraph 351 text.');
    expect(serialize()).toBe(before.replace('Paragraph 351', 'XParagraph 351'));
  });

  it('draw a large deletion brought back by undo as boxes away from the caret', async () => {
    const { editor, view } = await make(doc(400));
    view.dispatch(view.state.tr.delete(blockPos(view, 10), blockPos(view, 390)));
    expect(view.state.doc.childCount).toBe(20);
    editor.action(callCommand(undoCommand.key));
    expect(view.state.doc.childCount).toBe(400);
    const seen = shapes(view);
    expect(seen.length).toBe(400);
    expect(seen.filter((s) => s === 'box').length).toBeGreaterThan(300);
  });
});

describe('estimated heights', () => {
  it('grow with the text and the kind of block', async () => {
    const { view } = await make('Short.\n\n' + 'word '.repeat(400) + '\n\n```\na\nb\nc\nd\n```\n\n# Big\n');
    const [short, long, code, heading] = [0, 1, 2, 3].map((i) => estimateBlockHeight(view.state.doc.child(i)));
    expect(long).toBeGreaterThan(short * 10);
    expect(code).toBeGreaterThan(short * 2);
    expect(heading).toBeGreaterThan(short);
  });
});

describe('document ends', () => {
  it('Ctrl+End and Ctrl+Shift+Home move and extend the selection over boxes', async () => {
    const { view } = await make(doc(400));
    const key = (key: string, shiftKey = false) =>
      view.someProp('handleKeyDown', (f) => f(view, new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey })));
    expect(key('End')).toBe(true);
    expect(view.state.selection.head).toBe(view.state.doc.content.size - 1);
    expect(shapes(view)[399]).toBe('p');
    const end = view.state.selection.head;
    key('Home', true);
    expect([view.state.selection.anchor, view.state.selection.head]).toEqual([end, 1]);
  });
});
