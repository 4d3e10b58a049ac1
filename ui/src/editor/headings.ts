// The headings of a document, read from the document itself (blocks of a large
// document far from the screen are not drawn, so their DOM has no headings), and
// jumps to one of them.
import { forEachBlock } from './large/blockGroups';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { TextSelection } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { revealPosition } from './large/lazyBlocks';

/** One heading: its level (1–6), its trimmed text and its position in the document. */
export interface DocHeading {
  level: number;
  text: string;
  pos: number;
}

type LocalHeading = Omit<DocHeading, 'pos'> & { offset: number };

/** The headings inside each top-level block, by block: an edit re-reads only the blocks it replaced. */
const headingsByBlock = new WeakMap<ProseNode, LocalHeading[]>();
const NONE: LocalHeading[] = [];

function headingsIn(block: ProseNode): LocalHeading[] {
  const known = headingsByBlock.get(block);
  if (known) return known;
  const found: LocalHeading[] = [];
  const add = (node: ProseNode, offset: number) => {
    const text = node.textContent.trim();
    if (text) found.push({ level: node.attrs.level as number, text, offset });
  };
  if (block.type.name === 'heading') add(block, 0);
  else if (!block.isTextblock && !block.isLeaf) {
    // Headings inside quotes and list items count too.
    block.descendants((node, pos) => {
      if (node.type.name === 'heading') {
        add(node, pos + 1);
        return false;
      }
      return !node.isTextblock;
    });
  }
  const result = found.length ? found : NONE;
  headingsByBlock.set(block, result);
  return result;
}

/** The document's non-empty headings, in order. */
export function documentHeadings(doc: ProseNode): DocHeading[] {
  const all: DocHeading[] = [];
  forEachBlock(doc, (block, offset) => {
    for (const heading of headingsIn(block)) all.push({ level: heading.level, text: heading.text, pos: offset + heading.offset });
  });
  return all;
}

/** Scrolls past a screen or more are made at once: a smooth scroll would pass through text not drawn yet. */
const SMOOTH_SCROLL_SCREENS = 1;

/**
 * Puts the caret at the start of the heading at `pos` and scrolls the heading to
 * the top of its scroller (smoothly when it is near). The blocks around it are
 * drawn first, so the jump lands on the heading, not on an estimate.
 */
export function jumpToHeading(view: EditorView, pos: number, focus = true): void {
  const { doc } = view.state;
  if (pos < 0 || pos >= doc.content.size) throw new RangeError(`Invalid position ${pos} in document of length ${doc.content.size}`);
  // Not scrolled by the editor: the heading goes to the top, not to the nearest edge.
  view.dispatch(view.state.tr.setSelection(TextSelection.create(doc, pos + 1)));
  revealPosition(view, pos);
  if (focus) view.focus();
  const heading = view.nodeDOM(pos);
  if (!(heading instanceof HTMLElement)) return;
  const scroller = heading.closest<HTMLElement>('.pane-scroller');
  let behavior: ScrollBehavior = 'smooth';
  if (scroller) {
    const distance = Math.abs(heading.getBoundingClientRect().top - scroller.getBoundingClientRect().top);
    if (distance > scroller.clientHeight * SMOOTH_SCROLL_SCREENS) behavior = 'auto';
  }
  heading.scrollIntoView({ block: 'start', behavior });
}
