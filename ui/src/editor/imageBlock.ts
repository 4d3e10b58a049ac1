// The image block's and the inline image's document side: the image-block node
// (a paragraph holding one image, drawn as a block), remark's step that makes
// it, and both views' settings. The component library holds the same in the
// modules of its views, which bring Vue and DOMPurify with them; here they stay
// out of the page's first script and the views come after the start
// (deferredImageViews.ts). The names and the Markdown are the library's.
import type { ImageBlockConfig } from '@milkdown/kit/component/image-block';
import type { InlineImageConfig } from '@milkdown/kit/component/image-inline';
import type { Node as MarkdownNode } from '@milkdown/kit/transformer';
import { $ctx, $nodeSchema, $remark } from '@milkdown/kit/utils';

export const IMAGE_BLOCK = 'image-block';

export const imageBlockSchema = $nodeSchema(IMAGE_BLOCK, () => ({
  inline: false,
  group: 'block',
  selectable: true,
  draggable: true,
  isolating: true,
  marks: '',
  atom: true,
  priority: 100,
  attrs: {
    src: { default: '', validate: 'string' },
    caption: { default: '', validate: 'string' },
    ratio: { default: 1, validate: 'number' },
  },
  parseDOM: [
    {
      tag: `img[data-type="${IMAGE_BLOCK}"]`,
      getAttrs: (dom) => ({
        src: (dom as HTMLElement).getAttribute('src') || '',
        caption: (dom as HTMLElement).getAttribute('caption') || '',
        ratio: Number((dom as HTMLElement).getAttribute('ratio') ?? 1),
      }),
    },
  ],
  toDOM: (node) => ['img', { 'data-type': IMAGE_BLOCK, ...node.attrs }],
  parseMarkdown: {
    match: ({ type }) => type === IMAGE_BLOCK,
    runner: (state, node, type) => {
      let ratio = Number((node.alt as string) || 1);
      if (Number.isNaN(ratio) || ratio === 0) ratio = 1;
      state.addNode(type, { src: node.url as string, caption: (node.title as string | null) ?? '', ratio });
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === IMAGE_BLOCK,
    runner: (state, node) => {
      state.openNode('paragraph');
      state.addNode('image', undefined, undefined, {
        title: node.attrs.caption,
        url: node.attrs.src,
        alt: `${Number.parseFloat(node.attrs.ratio).toFixed(2)}`,
      });
      state.closeNode();
    },
  },
}));

type Parent = MarkdownNode & { children?: MarkdownNode[]; [field: string]: unknown };

/** A paragraph holding nothing but one image, at any depth, becomes an image block. */
function imageParagraphsToBlocks(node: Parent): void {
  const children = node.children;
  if (!children) return;
  for (let i = 0; i < children.length; i++) {
    const child = children[i] as Parent;
    const image = child.type === 'paragraph' && child.children?.length === 1 ? child.children[0] : null;
    if (image?.type === 'image') children[i] = { type: IMAGE_BLOCK, url: (image as Parent).url, alt: (image as Parent).alt, title: (image as Parent).title } as MarkdownNode;
    else imageParagraphsToBlocks(child);
  }
}

export const remarkImageBlockPlugin = $remark('remark-image-block', () => () => (tree) => imageParagraphsToBlocks(tree as unknown as Parent));

/** Until the editor hands its own: the file is shown, not stored. */
const keepUpload = (file: File) => Promise.resolve(URL.createObjectURL(file));

/** The views' labels and icons; the editor adds where uploads go and how addresses are resolved. */
export const imageBlockConfig = $ctx<ImageBlockConfig, 'imageBlockConfigCtx'>(
  {
    imageIcon: '▣',
    captionIcon: 'Aa',
    uploadButton: 'Upload image',
    confirmButton: 'OK',
    uploadPlaceholderText: 'or paste a URL or a path',
    captionPlaceholderText: 'Caption',
    onUpload: keepUpload,
  },
  'imageBlockConfigCtx',
);

export const inlineImageConfig = $ctx<InlineImageConfig, 'inlineImageConfigCtx'>(
  {
    imageIcon: '▣',
    uploadButton: 'Upload image',
    confirmButton: 'OK',
    uploadPlaceholderText: 'or paste a URL or a path',
    onUpload: keepUpload,
  },
  'inlineImageConfigCtx',
);
