// Images without Vue and DOMPurify in the page's first script. Until the
// library's image views (imageViews.ts) are in, an image is drawn by a stand-in
// with the same elements, classes and sizes: the picture itself, sized as the
// image block sizes it, so nothing below it moves when the real view takes over.
// The views are asked for once the window has painted, or at once by the first
// image drawn before then; an editor made after that gets the real views
// directly.
import type { Ctx } from '@milkdown/kit/ctx';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { imageSchema } from '@milkdown/kit/preset/commonmark';
import type { EditorView, NodeView, NodeViewConstructor } from '@milkdown/kit/prose/view';
import { $viewAsync } from '@milkdown/kit/utils';
import type { ImageBlockConfig } from '@milkdown/kit/component/image-block';
import type { InlineImageConfig } from '@milkdown/kit/component/image-inline';
import { imageBlockConfig, imageBlockSchema, inlineImageConfig } from './imageBlock';
import type { ImageViewConstructors } from './imageViews';
import { viewUpgrade } from './viewUpgrade';

let module: typeof import('./imageViews') | null = null;
let loading: Promise<void> | null = null;
/** Editors made before the views were in: they get theirs when the views arrive. */
const waitingEditors = new Set<Ctx>();
const made = new WeakMap<Ctx, ImageViewConstructors>();
const upgrade = viewUpgrade<StandInImage>('vaxel-image-upgrade');
/** The size a stand-in gave its picture, handed to the real view that replaces it (by editor and position). */
const carried = new WeakMap<EditorView, Map<number, Carried>>();

interface Carried {
  height: string;
  origin?: string;
  ratioHeight?: string;
}

/** Loads the image views once; images drawn before them are rebuilt with them. */
export function loadImageViews(): Promise<void> {
  loading ??= import('./imageViews').then(async (loaded) => {
    module = loaded;
    const editors = [...waitingEditors];
    waitingEditors.clear();
    await Promise.all(editors.map(async (ctx) => made.set(ctx, await loaded.imageViewConstructors(ctx))));
    upgrade.rebuild((standIn) => standIn.carrySize());
  });
  return loading;
}

/** True once images are drawn by the real views. */
export function imageViewsLoaded(): boolean {
  return module !== null;
}

function icon(text: string | undefined, extra = ''): HTMLElement {
  const span = document.createElement('span');
  span.className = extra ? `milkdown-icon ${extra}` : 'milkdown-icon';
  span.textContent = text ?? '';
  return span;
}

/** The library's empty-image form, inert: a link field and the upload button. */
function emptyImageForm(config: ImageBlockConfig | InlineImageConfig, extra = ''): HTMLElement {
  const form = document.createElement('div');
  form.className = extra ? `image-edit ${extra}` : 'image-edit';
  const importer = document.createElement('div');
  importer.className = 'link-importer';
  const input = document.createElement('input');
  input.className = 'link-input-area';
  input.disabled = true;
  const placeholder = document.createElement('div');
  placeholder.className = 'placeholder';
  const uploader = document.createElement('label');
  uploader.className = 'uploader';
  uploader.append(icon(config.uploadButton));
  const text = document.createElement('span');
  text.className = 'text';
  text.textContent = config.uploadPlaceholderText;
  placeholder.append(uploader, text);
  importer.append(input, placeholder);
  form.append(icon(config.imageIcon, 'image-icon'), importer);
  return form;
}

/** Sets the picture's address as the library does: through the config's proxy, possibly later. */
function showSource(img: HTMLImageElement, src: string, proxy: ((url: string) => Promise<string> | string) | undefined): void {
  const url = proxy ? proxy(src) : src;
  if (typeof url === 'string') img.src = url;
  else url.then((resolved) => (img.src = resolved)).catch(console.error);
}

abstract class StandInImage implements NodeView {
  dom: HTMLElement;
  protected img: HTMLImageElement | null = null;

  constructor(
    public node: ProseNode,
    public view: EditorView,
    public getPos: () => number | undefined,
    tag: 'div' | 'span',
    className: string,
  ) {
    this.dom = document.createElement(tag);
    this.dom.className = className;
    upgrade.waiting.add(this);
    void loadImageViews();
  }

  update(node: ProseNode): boolean {
    if (module || node.type !== this.node.type) return false;
    if (node.attrs.src !== this.node.attrs.src || node.attrs.caption !== this.node.attrs.caption) return false;
    this.node = node;
    return true;
  }

  /** Keeps the picture's size for the real view built in this one's place. */
  carrySize(): void {
    const pos = this.getPos();
    if (!this.img?.style.height || pos === undefined) return;
    const byPos = carried.get(this.view) ?? new Map<number, Carried>();
    byPos.set(pos, { height: this.img.style.height, origin: this.img.dataset.origin, ratioHeight: this.img.dataset.height });
    carried.set(this.view, byPos);
  }

  selectNode(): void {
    this.dom.classList.add('selected');
  }

  deselectNode(): void {
    this.dom.classList.remove('selected');
  }

  stopEvent(event: Event): boolean {
    return event.target instanceof HTMLInputElement;
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    upgrade.waiting.delete(this);
  }
}

/** `div.milkdown-image-block > div.image-wrapper > (div.operation, img, div.image-resize-handle)`, caption below when it has one. */
class StandInImageBlock extends StandInImage {
  constructor(node: ProseNode, view: EditorView, getPos: () => number | undefined, private config: ImageBlockConfig) {
    super(node, view, getPos, 'div', 'milkdown-image-block');
    const { src, caption } = node.attrs as { src: string; caption: string };
    if (!src) {
      this.dom.append(emptyImageForm(config));
      return;
    }
    const wrapper = document.createElement('div');
    wrapper.className = 'image-wrapper';
    const operation = document.createElement('div');
    operation.className = 'operation';
    const item = document.createElement('div');
    item.className = 'operation-item';
    item.append(icon(config.captionIcon));
    operation.append(item);
    const img = (this.img = document.createElement('img'));
    img.dataset.type = 'image-block';
    img.alt = caption;
    img.addEventListener('load', () => this.sizePicture());
    showSource(img, src, config.proxyDomURL);
    const handle = document.createElement('div');
    handle.className = 'image-resize-handle';
    wrapper.append(operation, img, handle);
    this.dom.append(wrapper);
    if (caption) {
      const input = document.createElement('input');
      input.className = 'caption-input';
      input.placeholder = config.captionPlaceholderText;
      input.value = caption;
      input.readOnly = true;
      this.dom.append(input);
    }
  }

  /** The library's sizing: the picture fitted to the block's width (and the config's limits), times the node's ratio. */
  private sizePicture(): void {
    const img = this.img!;
    let maxWidth = this.dom.getBoundingClientRect().width;
    if (!maxWidth) return;
    const { maxWidth: widest, maxHeight: highest } = this.config;
    if (widest && widest < maxWidth) maxWidth = widest;
    let height = img.naturalWidth < maxWidth ? img.naturalHeight : maxWidth * (img.naturalHeight / img.naturalWidth);
    if (highest && height > highest) height = highest;
    const sized = (height * (this.node.attrs.ratio ?? 1)).toFixed(2);
    img.dataset.origin = height.toFixed(2);
    img.dataset.height = sized;
    img.style.height = `${sized}px`;
    if (widest) img.style.maxWidth = `${widest}px`;
  }
}

/** `span.milkdown-image-inline > img.image-inline`. */
class StandInInlineImage extends StandInImage {
  constructor(node: ProseNode, view: EditorView, getPos: () => number | undefined, config: InlineImageConfig) {
    super(node, view, getPos, 'span', 'milkdown-image-inline');
    const { src, alt, title } = node.attrs as { src: string; alt: string; title: string };
    if (!src) {
      this.dom.append(emptyImageForm(config, 'empty-image-inline'));
      return;
    }
    const img = (this.img = document.createElement('img'));
    img.className = 'image-inline';
    img.alt = alt ?? '';
    if (title) img.title = title;
    showSource(img, src, config.proxyDomURL);
    this.dom.append(img);
  }

  update(node: ProseNode): boolean {
    return node.attrs.alt === this.node.attrs.alt && node.attrs.title === this.node.attrs.title && super.update(node);
  }
}

/** The real view, given the size its stand-in had. */
function realView(make: NodeViewConstructor, ...args: Parameters<NodeViewConstructor>): ReturnType<NodeViewConstructor> {
  const built = make(...args);
  const [, view, getPos] = args;
  const pos = (getPos as () => number | undefined)();
  const size = pos === undefined ? undefined : carried.get(view)?.get(pos);
  if (size) {
    carried.get(view)!.delete(pos!);
    const img = (built.dom as HTMLElement).querySelector('img');
    if (img) {
      img.style.height = size.height;
      if (size.origin) img.dataset.origin = size.origin;
      if (size.ratioHeight) img.dataset.height = size.ratioHeight;
    }
  }
  return built;
}

async function constructorsFor(ctx: Ctx): Promise<void> {
  if (module && !made.has(ctx)) made.set(ctx, await module.imageViewConstructors(ctx));
  else if (!module) waitingEditors.add(ctx);
}

/** The image block's and the inline image's views: stand-ins until the library's are in. */
export const deferredImageViews = [
  $viewAsync(imageBlockSchema.node, async (ctx): Promise<NodeViewConstructor> => {
    await constructorsFor(ctx);
    return (node, view, getPos, decorations, inner) => {
      const real = made.get(ctx);
      return real ? realView(real.block, node, view, getPos, decorations, inner) : new StandInImageBlock(node, view, getPos, ctx.get(imageBlockConfig.key));
    };
  }),
  $viewAsync(imageSchema.node, async (ctx): Promise<NodeViewConstructor> => {
    await constructorsFor(ctx);
    return (node, view, getPos, decorations, inner) => {
      const real = made.get(ctx);
      return real ? realView(real.inline, node, view, getPos, decorations, inner) : new StandInInlineImage(node, view, getPos, ctx.get(inlineImageConfig.key));
    };
  }),
  upgrade.plugin,
].flat();
