import { describe, expect, it } from 'vitest';
import { parserCtx } from '@milkdown/kit/core';
import { useTestEditor } from './testEditor';
import { imageViewsLoaded, loadImageViews } from './deferredImageViews';

const DOC = '![0.50](pic.png "A caption")\n\nText with ![logo](logo.png "Logo") inline.\n\n* ![1.00](item.png)\n';

// One file, one page: the views load once, so the tests run in order.
describe('images drawn before their views are in', () => {
  const test = useTestEditor();

  const load = (markdown: string) => {
    const view = test.view();
    const { state } = view;
    const doc = test.editor().ctx.get(parserCtx)(markdown);
    view.dispatch(state.tr.replaceWith(0, state.doc.content.size, doc.content));
  };

  it('are stand-ins with the same elements, then the real views in their place, the picture keeping its size', async () => {
    expect(imageViewsLoaded()).toBe(false);
    load(DOC);
    const root = test.view().dom;
    const block = root.querySelector('.milkdown-image-block')!;
    const blockImg = block.querySelector<HTMLImageElement>('.image-wrapper > img[data-type="image-block"]')!;
    expect(blockImg.getAttribute('src')).toBe('pic.png');
    expect(block.querySelector<HTMLInputElement>('input.caption-input')?.value).toBe('A caption');
    expect(block.querySelectorAll('.image-wrapper > .operation, .image-wrapper > .image-resize-handle')).toHaveLength(2);
    const inline = root.querySelector('p .milkdown-image-inline > img.image-inline') as HTMLImageElement;
    expect([inline.getAttribute('src'), inline.alt, inline.title]).toEqual(['logo.png', 'logo', 'Logo']);
    // A lone image in a list item is a block too.
    expect(root.querySelectorAll('li .milkdown-image-block')).toHaveLength(1);
    // The size the stand-in fitted the picture to (no layout here: set by hand).
    blockImg.style.height = '123.00px';
    blockImg.dataset.origin = '246.00';
    const before = test.markdown();

    await loadImageViews();
    expect(imageViewsLoaded()).toBe(true);
    expect(blockImg.isConnected).toBe(false);
    const real = root.querySelector('.milkdown-image-block')!;
    const realImg = real.querySelector<HTMLImageElement>('img[data-type="image-block"]')!;
    expect(realImg).not.toBe(blockImg);
    expect([realImg.style.height, realImg.dataset.origin]).toEqual(['123px', '246.00']);
    // The library's caption field carries an id of its own; the stand-in's has none.
    expect(real.querySelector('input.caption-input')?.id).toMatch(/caption/);
    expect(inline.isConnected).toBe(false);
    expect(root.querySelector<HTMLImageElement>('p .milkdown-image-inline img.image-inline')?.getAttribute('src')).toBe('logo.png');
    expect(test.markdown()).toBe(before);
  });

  it('an editor made once the views are in draws them at once', async () => {
    load(DOC);
    expect(test.view().dom.querySelector('.milkdown-image-block input.caption-input')?.id).toMatch(/caption/);
  });
});
