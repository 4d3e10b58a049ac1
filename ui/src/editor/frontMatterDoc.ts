// The editor's top node carries the pane's front matter as an attribute. The
// front matter is edited in its own box, out of the undo history; but a change
// that replaces the whole text (a version restore, leaving source mode) sets it
// in the same transaction as the body, so one Ctrl+Z takes both back.
import type { MilkdownPlugin } from '@milkdown/kit/ctx';
import { docSchema } from '@milkdown/kit/preset/commonmark';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { $node, $prose } from '@milkdown/kit/utils';

export const FRONT_ATTR = 'front';

/** The preset's top node with the front matter attribute (null: the document has none). */
export const frontMatterDocSchema = $node('doc', () => ({
  content: 'block+',
  attrs: { [FRONT_ATTR]: { default: null } },
  parseMarkdown: {
    match: ({ type }) => type === 'root',
    runner: (state, node, type) => {
      state.injectRoot(node, type);
    },
  },
  toMarkdown: {
    match: (node) => node.type.name === 'doc',
    runner: (state, node) => {
      state.openNode('root');
      // As the preset does: the last empty paragraph is the typing area, not content.
      const last = node.childCount > 0 ? node.child(node.childCount - 1) : null;
      const content = last?.type.name === 'paragraph' && last.content.size === 0 ? node.content.cut(0, node.content.size - last.nodeSize) : node.content;
      state.next(content);
    },
  },
}));

/** A preset's plug-ins with its top node swapped for the one that carries the front matter. */
export function withFrontMatterDoc(preset: MilkdownPlugin[]): MilkdownPlugin[] {
  return preset.map((plugin) => (plugin === docSchema ? frontMatterDocSchema : plugin));
}

/** The front matter a document carries. */
export function docFront(doc: ProseNode): string | null {
  const front = doc.attrs[FRONT_ATTR] as unknown;
  return typeof front === 'string' ? front : null;
}

const followerKey = new PluginKey('vaxel-front-matter');

/** Tells `changed` whenever the document's front matter changes (an undo or redo among others). */
export function frontMatterFollower(changed: (front: string | null) => void): MilkdownPlugin {
  return $prose(
    () =>
      new Plugin({
        key: followerKey,
        view: () => ({
          update: (view, previous) => {
            const front = docFront(view.state.doc);
            if (front !== docFront(previous.doc)) changed(front);
          },
        }),
      }),
  );
}
