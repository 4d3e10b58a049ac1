// The component library's image views, loaded after the page's start by
// deferredImageViews.ts. They read their settings from the library's own config
// slices; here those reads go to the editor's slices (imageBlock.ts), which hold
// the same settings, so nothing of the library's has to be in the editor first.
import type { Ctx, SliceType } from '@milkdown/kit/ctx';
import type { NodeViewConstructor } from '@milkdown/kit/prose/view';
import { imageBlockConfig as libraryBlockConfig, imageBlockView } from '@milkdown/kit/component/image-block';
import { inlineImageConfig as libraryInlineConfig, inlineImageView } from '@milkdown/kit/component/image-inline';
import { imageBlockConfig, inlineImageConfig } from './imageBlock';

export interface ImageViewConstructors {
  block: NodeViewConstructor;
  inline: NodeViewConstructor;
}

type ViewPlugin = (ctx: Ctx) => () => Promise<unknown>;

/**
 * The constructor a library view plug-in makes for an editor: the plug-in runs
 * against a stand-in of the editor's context that hands it the editor's values
 * and keeps the view it would have registered.
 */
async function constructorOf(plugin: ViewPlugin, ctx: Ctx): Promise<NodeViewConstructor> {
  const settings = new Map<unknown, SliceType<unknown, string>>([
    [libraryBlockConfig.key, imageBlockConfig.key as SliceType<unknown, string>],
    [libraryInlineConfig.key, inlineImageConfig.key as SliceType<unknown, string>],
  ]);
  let made: NodeViewConstructor | undefined;
  const standIn = {
    get: (slice: SliceType<unknown, string>) => ctx.get(settings.get(slice) ?? slice),
    wait: () => Promise.resolve(),
    update: (_slice: unknown, add: (views: Array<[string, NodeViewConstructor]>) => Array<[string, NodeViewConstructor]>) => {
      made = add([])[0]?.[1];
    },
  };
  await plugin(standIn as unknown as Ctx)();
  if (!made) throw new Error('vaxel: an image view was not made');
  return made;
}

export async function imageViewConstructors(ctx: Ctx): Promise<ImageViewConstructors> {
  const [block, inline] = await Promise.all([
    constructorOf(imageBlockView as unknown as ViewPlugin, ctx),
    constructorOf(inlineImageView as unknown as ViewPlugin, ctx),
  ]);
  return { block, inline };
}
