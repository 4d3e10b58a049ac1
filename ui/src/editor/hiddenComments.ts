// A paragraph that holds nothing but HTML comments shows nothing, and takes no
// room either: it gets the class `comment-only`, which the style sheet hides.
// Only the paragraphs a change touches are looked at again: nothing per key
// grows with the document.
import type { Node } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

export const COMMENT_ONLY_CLASS = 'comment-only';

export const hiddenCommentsKey = new PluginKey<DecorationSet>('vaxel-hidden-comments');

const COMMENT = /^\s*<!--[\s\S]*-->\s*$/;
const BLANK = /^\s*$/;

/** True for a paragraph whose every child is an HTML comment (white space between them included). */
export function isCommentOnly(node: Node): boolean {
  if (node.type.name !== 'paragraph' || node.childCount === 0) return false;
  let comments = 0;
  // Most paragraphs start with words: the first child that is neither settles it.
  for (let i = 0; i < node.childCount; i++) {
    const child = node.child(i);
    if (child.type.name === 'html' && COMMENT.test(String(child.attrs.value ?? ''))) comments++;
    else if (!(child.isText && BLANK.test(child.text ?? ''))) return false;
  }
  return comments > 0;
}

/** Positions of the comment-only paragraphs inside `node`, counted from the start of its content. */
export function commentOnlyParagraphs(node: Node): number[] {
  const found: number[] = [];
  node.descendants((child, pos) => {
    if (child.type.name === 'paragraph') {
      if (isCommentOnly(child)) found.push(pos);
      return false;
    }
    return !child.isTextblock;
  });
  return found;
}

/**
 * What a transaction that puts in many blocks at once may tell of them: the
 * stretch they fill and the positions of their comment-only paragraphs, found
 * beforehand, so that they are not looked for again.
 */
export interface KnownComments {
  from: number;
  to: number;
  paragraphs: number[];
}

function decorate(doc: Node, from: number, to: number, into: Decoration[]): void {
  doc.nodesBetween(from, to, (node, pos) => {
    if (node.type.name === 'paragraph') {
      if (isCommentOnly(node)) into.push(Decoration.node(pos, pos + node.nodeSize, { class: COMMENT_ONLY_CLASS }));
      return false;
    }
    // Comments live in paragraphs: nothing to find inside other textblocks.
    return !node.isTextblock;
  });
}

export const hiddenComments = $prose(
  () =>
    new Plugin<DecorationSet>({
      key: hiddenCommentsKey,
      state: {
        init: (_, state) => {
          const found: Decoration[] = [];
          decorate(state.doc, 0, state.doc.content.size, found);
          return DecorationSet.create(state.doc, found);
        },
        apply: (tr, set) => {
          if (!tr.docChanged) return set;
          let next = set.map(tr.mapping, tr.doc);
          // The stretches of the new document that the change rewrote.
          const changed: [number, number][] = [];
          tr.mapping.maps.forEach((map, index) => {
            const rest = tr.mapping.slice(index + 1);
            map.forEach((_oldFrom, _oldTo, newFrom, newTo) => {
              changed.push([rest.map(newFrom, -1), rest.map(newTo, 1)]);
            });
          });
          const size = tr.doc.content.size;
          const known = tr.getMeta(hiddenCommentsKey) as KnownComments | undefined;
          for (const [from, to] of changed) {
            // One position beyond each end: a paragraph that the change only borders
            // (joined, split) is looked at again too. Every paragraph touched is taken whole.
            const lo = Math.max(0, Math.min(from - 1, size));
            const hi = Math.max(lo, Math.min(to + 1, size));
            next = next.remove(next.find(lo, hi));
            const found: Decoration[] = [];
            const paragraphs = known && known.from === from && known.to === to ? known.paragraphs.map((pos) => tr.doc.nodeAt(pos)) : null;
            if (known && paragraphs?.every((node) => node?.type.name === 'paragraph')) {
              // Only the borders are looked at: what lies between was looked at before it went in.
              if (lo < from) decorate(tr.doc, lo, from, found);
              known.paragraphs.forEach((pos, i) => found.push(Decoration.node(pos, pos + paragraphs[i]!.nodeSize, { class: COMMENT_ONLY_CLASS })));
              if (to < hi) decorate(tr.doc, to, hi, found);
            } else decorate(tr.doc, lo, hi, found);
            next = next.add(tr.doc, found);
          }
          return next;
        },
      },
      props: {
        decorations: (state) => hiddenCommentsKey.getState(state),
      },
    }),
);
