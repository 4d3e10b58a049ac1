// Large documents are drawn where the reader is. When a document of many
// top-level blocks is loaded (or a change brings many new blocks), the blocks
// far from the caret become empty boxes of their estimated height; boxes are
// filled as they come near the scrolled viewport, and stay filled. The engine
// then styles and lays out a screenful of text instead of the whole document.
//
// How a box is filled: its node leaves the set of blocks still to draw and one
// transaction gives it a node decoration; the box's `update` refuses that
// decoration, so the view builds the block's real view in its place. The
// decoration goes with the next transaction: one per block for good would make
// every keystroke walk thousands of them.
//
// What must never meet a box: the blocks that hold the selection's ends (the
// browser would put the caret into an empty box) and the blocks around a
// selection scrolled into view (the view would scroll to an estimate).
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';
import { DEFAULT_METRICS, estimateBlockHeight, type TextMetrics } from './blockHeights';
import { blockCount, isGroup } from './blockGroups';
import { readPendingSelection } from '../pendingSelection';
import { firstIndexWhereNot } from '../../firstIndex';

/** Documents with fewer top-level blocks are drawn whole. */
export const LAZY_MIN_BLOCKS = 200;
/** A change that brings fewer new top-level blocks than this draws them at once. */
const LAZY_MIN_NEW_BLOCKS = 16;
/** Screens of text drawn above and below a revealed position. */
const REVEAL_SCREENS = 1.5;
/** Screens above and below the viewport whose boxes are filled ahead of the reader. */
const FILL_MARGIN_SCREENS = 1;
/** Filling repeats while filled blocks, shorter than estimated, pull more boxes into view. */
const MAX_FILL_PASSES = 6;
const DEFAULT_SCREEN = 800;
/** Horizontal padding of the editor's text column (main.css). */
const COLUMN_PADDING = 48;

export const BOX_CLASS = 'lazy-block';

/** Layout figures shared by an editor's states: measured by the view, read by the estimates. */
interface Layout {
  metrics: TextMetrics;
  screen: number;
  heights: WeakMap<ProseNode, number>;
}

interface LazyState {
  /** Blocks still to draw (drawn as boxes while they are). */
  pending: WeakSet<ProseNode>;
  /** How many nodes were put into `pending` and not yet taken out (an upper bound). */
  marked: { count: number; boxes: number };
  layout: Layout;
  /** One-off decorations of blocks being filled by this state's transaction. */
  fill: DecorationSet;
}

interface LazyMeta {
  /** Positions of boxes to fill. */
  fill?: number[];
  /** A position whose surroundings are to be drawn. */
  reveal?: number;
}

export const lazyBlocksKey = new PluginKey<LazyState>('vaxel-lazy-blocks');
const FILL_SPEC = { vaxelLazyFill: true };

function isFillDecoration(deco: readonly Decoration[]): boolean {
  return deco.some((d) => (d.spec as { vaxelLazyFill?: boolean }).vaxelLazyFill === true);
}

function heightOf(layout: Layout, node: ProseNode): number {
  let height = layout.heights.get(node);
  if (height === undefined) {
    height = estimateBlockHeight(node, layout.metrics);
    layout.heights.set(node, height);
  }
  return height;
}

/**
 * Estimates the heights of blocks before they go into the document (a large
 * document's rest, while it is read), so that boxing them costs no walk then.
 */
export function estimateHeightsAhead(state: EditorState, nodes: readonly ProseNode[]): void {
  const lazy = lazyBlocksKey.getState(state);
  if (lazy) for (const node of nodes) heightOf(lazy.layout, node);
}

/** Indices [first, last] of the top-level blocks within `screens` screens of block `index`. */
function windowAround(doc: ProseNode, index: number, layout: Layout, screens = REVEAL_SCREENS): [number, number] {
  const reach = layout.screen * screens;
  const at = Math.min(Math.max(index, 0), doc.childCount - 1);
  let first = at;
  for (let sum = 0; first > 0 && sum < reach; ) sum += heightOf(layout, doc.child(--first));
  let last = at;
  for (let sum = heightOf(layout, doc.child(at)); last < doc.childCount - 1 && sum < reach; ) sum += heightOf(layout, doc.child(++last));
  return [first, last];
}

function topIndex(doc: ProseNode, pos: number): number {
  return doc.resolve(Math.min(Math.max(pos, 0), doc.content.size)).index(0);
}

/** Puts top-level blocks first..last into the set to draw, except those near the selection's head. */
function markPending(lazy: LazyState, doc: ProseNode, first: number, last: number, head: number): void {
  if (doc.childCount === 0) return;
  const [keepFirst, keepLast] = windowAround(doc, topIndex(doc, head), lazy.layout);
  for (let i = first; i <= last; i++) {
    if (i >= keepFirst && i <= keepLast) continue;
    const child = doc.child(i);
    if (!lazy.pending.has(child)) {
      lazy.pending.add(child);
      lazy.marked.count += 1;
    }
  }
}

/** Blocks in the new top-level nodes first..last; one for a single node (an edit inside it brings no new top-level node). */
function newBlocks(doc: ProseNode, first: number, last: number): number {
  if (first === last) return 1;
  let count = 0;
  for (let i = first; i <= last; i++) count += isGroup(doc.child(i)) ? doc.child(i).childCount : 1;
  return count;
}

/** Top-level blocks a transaction brought in, as index ranges of its document. */
function newBlockRanges(tr: Transaction): Array<[number, number]> {
  const ranges: Array<[number, number]> = [];
  tr.mapping.maps.forEach((map, i) => {
    const rest = tr.mapping.slice(i + 1);
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      const from = rest.map(newStart, -1);
      const to = rest.map(newEnd, 1);
      if (to > from) ranges.push([topIndex(tr.doc, from), topIndex(tr.doc, Math.max(from, to - 1))]);
    });
  });
  // Ranges that touch are one: a large group split in many places brings many new groups.
  ranges.sort((a, b) => a[0] - b[0]);
  const merged: Array<[number, number]> = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1] + 1) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}

/** Takes every block to draw in from..to out of the set and decorates it to be filled. */
function fillBetween(lazy: LazyState, doc: ProseNode, from: number, to: number, found: Decoration[]): void {
  const start = Math.max(0, from);
  const end = Math.min(doc.content.size, to);
  if (end <= start) return;
  doc.nodesBetween(start, end, (node, pos) => {
    // Only blocks are ever boxes: inline content need not be walked.
    if (!lazy.pending.has(node)) return !node.isTextblock;
    lazy.pending.delete(node);
    lazy.marked.count = Math.max(0, lazy.marked.count - 1);
    found.push(Decoration.node(pos, pos + node.nodeSize, {}, FILL_SPEC));
    return false;
  });
}

/** Fills the blocks within a few screens of `pos`. */
function fillAround(lazy: LazyState, doc: ProseNode, pos: number, found: Decoration[]): void {
  if (doc.childCount === 0) return;
  const [first, last] = windowAround(doc, topIndex(doc, pos), lazy.layout);
  const $pos = doc.resolve(0);
  const from = $pos.posAtIndex(first, 0);
  const to = $pos.posAtIndex(last + 1, 0);
  fillBetween(lazy, doc, from, to, found);
}

function initialState(state: EditorState): LazyState {
  const lazy: LazyState = {
    pending: new WeakSet(),
    marked: { count: 0, boxes: 0 },
    layout: { metrics: DEFAULT_METRICS, screen: DEFAULT_SCREEN, heights: new WeakMap() },
    fill: DecorationSet.empty,
  };
  const { doc } = state;
  if (blockCount(doc) >= LAZY_MIN_BLOCKS) markPending(lazy, doc, 0, doc.childCount - 1, state.selection.head);
  return lazy;
}

function applyTransaction(tr: Transaction, old: LazyState): LazyState {
  const { doc } = tr;
  if (tr.docChanged && blockCount(doc) >= LAZY_MIN_BLOCKS) {
    for (const [first, last] of newBlockRanges(tr)) {
      if (newBlocks(doc, first, last) >= LAZY_MIN_NEW_BLOCKS) markPending(old, doc, first, last, tr.selection.head);
    }
  }
  const found: Decoration[] = [];
  if (old.marked.count > 0 || old.marked.boxes > 0) {
    const meta = tr.getMeta(lazyBlocksKey) as LazyMeta | undefined;
    for (const pos of meta?.fill ?? []) fillBetween(old, doc, pos, pos + 1, found);
    if (meta?.reveal !== undefined) fillAround(old, doc, meta.reveal, found);
    if (tr.scrolledIntoView) fillAround(old, doc, tr.selection.head, found);
    if (tr.selectionSet || tr.docChanged) {
      const { anchor, head } = tr.selection;
      fillBetween(old, doc, anchor - 1, anchor + 1, found);
      if (head !== anchor) fillBetween(old, doc, head - 1, head + 1, found);
    }
  }
  if (found.length === 0 && old.fill === DecorationSet.empty) return old;
  return { ...old, fill: found.length ? DecorationSet.create(doc, found) : DecorationSet.empty };
}

/** The empty box of a block not drawn yet. */
class BlockBox implements NodeView {
  dom: HTMLElement;

  constructor(
    private node: ProseNode,
    private readonly view: EditorView,
    readonly getPos: () => number | undefined,
    private readonly lazy: LazyState,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = BOX_CLASS;
    this.dom.style.height = `${heightOf(lazy.layout, node)}px`;
    boxOfElement.set(this.dom, this);
    lazy.marked.boxes += 1;
  }

  /** A box stays a box through edits made elsewhere (replace all, undo); it is filled when asked or when the selection reaches it. */
  update(node: ProseNode, outer: readonly Decoration[]): boolean {
    if (node.type !== this.node.type || isFillDecoration(outer) || this.holdsSelectionEnd(node)) return false;
    if (node !== this.node) {
      this.lazy.pending.add(node);
      this.lazy.marked.count += 1;
      this.node = node;
      this.dom.style.height = `${heightOf(this.lazy.layout, node)}px`;
    }
    return true;
  }

  private holdsSelectionEnd(node: ProseNode): boolean {
    const pos = this.getPos();
    if (pos === undefined) return false;
    const { anchor, head } = this.view.state.selection;
    const end = pos + node.nodeSize;
    return (anchor >= pos && anchor <= end) || (head >= pos && head <= end);
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    this.lazy.marked.boxes -= 1;
  }
}

const boxOfElement = new WeakMap<Element, BlockBox>();

/**
 * Gives every block type of the view a constructor that draws a box for a block
 * still to draw and otherwise defers to the type's own view (or the default one).
 * Called once after the editor is built, while its document is still empty.
 */
export function installLazyBlockViews(view: EditorView): void {
  const own: Record<string, NodeViewConstructor> = {};
  view.someProp('nodeViews', (views) => {
    for (const name of Object.keys(views)) if (!(name in own)) own[name] = views[name] as NodeViewConstructor;
  });
  const wrapped: Record<string, NodeViewConstructor> = { ...own };
  for (const type of Object.values(view.state.schema.nodes)) {
    if (type.isInline || type === view.state.schema.topNodeType) continue;
    const inner = own[type.name];
    wrapped[type.name] = (node, v, getPos, outer, innerDeco) => {
      const lazy = lazyBlocksKey.getState(v.state);
      if (lazy && lazy.pending.has(node) && !isFillDecoration(outer)) return new BlockBox(node, v, getPos, lazy);
      // No view of its own: the view draws the type's default DOM.
      return inner ? inner(node, v, getPos, outer, innerDeco) : (null as unknown as NodeView);
    };
  }
  view.setProps({ nodeViews: wrapped });
}

/** Draws the blocks around `pos` now (before reading or scrolling to their DOM). */
export function revealPosition(view: EditorView, pos: number): void {
  const lazy = lazyBlocksKey.getState(view.state);
  if (!lazy || (lazy.marked.count === 0 && lazy.marked.boxes === 0)) return;
  readPendingSelection(view);
  view.dispatch(view.state.tr.setMeta(lazyBlocksKey, { reveal: pos } satisfies LazyMeta).setMeta('addToHistory', false));
}

interface Viewport {
  top: number;
  bottom: number;
}

function rectOf(el: Element): DOMRect {
  return el.getBoundingClientRect();
}

/** Index of the first child of `container` whose bottom lies below `y` (children are in vertical order). */
function firstChildBelow(children: HTMLCollection, y: number): number {
  return firstIndexWhereNot(children.length, (i) => rectOf(children[i]).bottom < y);
}

/** The boxes that lie, whole or in part, between `top` and `bottom`. */
function boxesBetween(container: HTMLElement, top: number, bottom: number): BlockBox[] {
  const children = container.children;
  const found: BlockBox[] = [];
  for (let i = firstChildBelow(children, top); i < children.length; i++) {
    const child = children[i];
    if (rectOf(child).top > bottom) break;
    const box = boxOfElement.get(child);
    if (box) {
      found.push(box);
      continue;
    }
    // A box inside a drawn block (blocks moved into a list or a quote as a whole).
    for (const nested of child.getElementsByClassName(BOX_CLASS)) {
      const inner = boxOfElement.get(nested);
      const rect = rectOf(nested);
      if (inner && rect.bottom >= top && rect.top <= bottom) found.push(inner);
    }
  }
  return found;
}

/** Fills the boxes near the viewport of a view, keeping what the reader sees in place. */
class BoxFiller {
  private frame = 0;
  private readonly scroller: HTMLElement | null;
  private readonly schedule = () => {
    if (this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.fill();
    });
  };

  constructor(private readonly view: EditorView) {
    this.scroller = view.dom.closest<HTMLElement>('.pane-scroller');
    (this.scroller ?? window).addEventListener('scroll', this.schedule, { passive: true });
    window.addEventListener('resize', this.schedule);
    this.schedule();
  }

  update(): void {
    if ((lazyBlocksKey.getState(this.view.state)?.marked.boxes ?? 0) > 0) this.schedule();
  }

  destroy(): void {
    (this.scroller ?? window).removeEventListener('scroll', this.schedule);
    window.removeEventListener('resize', this.schedule);
    if (this.frame) cancelAnimationFrame(this.frame);
  }

  private viewport(): Viewport | null {
    if (!this.view.dom.isConnected) return null;
    const area = this.scroller ? rectOf(this.scroller) : { top: 0, bottom: window.innerHeight, height: window.innerHeight };
    if (area.height <= 0 || this.view.dom.offsetHeight === 0) return null;
    return { top: area.top, bottom: area.bottom };
  }

  private measure(lazy: LazyState, viewport: Viewport): void {
    const { layout } = lazy;
    layout.screen = viewport.bottom - viewport.top;
    const width = Math.max(100, this.view.dom.clientWidth - COLUMN_PADDING);
    const fontSize = parseFloat(getComputedStyle(this.view.dom).fontSize) || DEFAULT_METRICS.fontSize;
    if (width !== layout.metrics.width || fontSize !== layout.metrics.fontSize) {
      layout.metrics = { width, fontSize };
      layout.heights = new WeakMap();
    }
  }

  fill(): void {
    const lazy = lazyBlocksKey.getState(this.view.state);
    if (!lazy || lazy.marked.boxes === 0) return;
    readPendingSelection(this.view);
    for (let pass = 0; pass < MAX_FILL_PASSES; pass++) {
      const viewport = this.viewport();
      if (!viewport) return;
      if (pass === 0) this.measure(lazy, viewport);
      const margin = (viewport.bottom - viewport.top) * FILL_MARGIN_SCREENS;
      const boxes = boxesBetween(this.view.dom, viewport.top - margin, viewport.bottom + margin);
      const positions = boxes.map((box) => box.getPos()).filter((pos): pos is number => pos !== undefined);
      if (positions.length === 0) return;
      const anchor = this.anchor(viewport);
      this.view.dispatch(this.view.state.tr.setMeta(lazyBlocksKey, { fill: positions } satisfies LazyMeta).setMeta('addToHistory', false));
      this.restore(anchor);
    }
  }

  /**
   * The block that must not move: the caret's block or the first drawn block in
   * the viewport (boxes change height when filled), else the top one.
   */
  private anchor(viewport: Viewport): Anchor | null {
    // The block with the caret, when it is on screen: that is where the reader is.
    const $head = this.view.state.selection.$head;
    if ($head.depth > 0) {
      const pos = $head.before(1);
      const caretBlock = this.view.nodeDOM(pos);
      if (caretBlock instanceof Element && !boxOfElement.has(caretBlock)) {
        const rect = rectOf(caretBlock);
        if (rect.bottom > viewport.top && rect.top < viewport.bottom) return { el: caretBlock, pos, top: rect.top };
      }
    }
    const children = this.view.dom.children;
    const first = firstChildBelow(children, viewport.top + 1);
    for (let i = first; i < children.length; i++) {
      const el = children[i];
      const rect = rectOf(el);
      if (rect.top >= viewport.bottom) break;
      if (!boxOfElement.has(el)) return { el, pos: this.blockStart(el), top: rect.top };
    }
    const el = children[first];
    if (!el) return null;
    return { el, pos: boxOfElement.get(el)?.getPos(), top: rectOf(el).top };
  }

  /** Where the top-level block drawn as `el` starts. */
  private blockStart(el: Element): number | undefined {
    try {
      const $pos = this.view.state.doc.resolve(this.view.posAtDOM(el, 0));
      return $pos.depth > 0 ? $pos.before(1) : $pos.pos;
    } catch {
      return undefined;
    }
  }

  /** Scrolls by what the anchor moved, so filling above the viewport moves nothing the reader sees. */
  private restore(anchor: Anchor | null): void {
    if (!anchor || !this.scroller) return;
    // A filled box, or a block whose one-off decoration went, may have a new element.
    const el = anchor.el.isConnected ? anchor.el : anchor.pos !== undefined ? this.view.nodeDOM(anchor.pos) : null;
    if (!(el instanceof Element)) return;
    const moved = rectOf(el).top - anchor.top;
    if (Math.abs(moved) >= 1) this.scroller.scrollTop += moved;
  }
}

interface Anchor {
  el: Element;
  /** Where the block starts, to find its element again when it was replaced. */
  pos: number | undefined;
  top: number;
}

/**
 * Ctrl+Home and Ctrl+End (with Shift: extending the selection). The browser's own
 * finds no caret place among boxes at the ends of a document and does nothing.
 */
function handleDocumentEnds(view: EditorView, event: KeyboardEvent): boolean {
  if (!(event.ctrlKey || event.metaKey) || event.altKey || (event.key !== 'End' && event.key !== 'Home')) return false;
  if ((lazyBlocksKey.getState(view.state)?.marked.boxes ?? 0) === 0) return false;
  const { doc, selection } = view.state;
  const end = event.key === 'End' ? Selection.atEnd(doc) : Selection.atStart(doc);
  const next = event.shiftKey ? TextSelection.between(selection.$anchor, end.$head) : end;
  view.dispatch(view.state.tr.setSelection(next).scrollIntoView());
  return true;
}

/** The editor plug-in: the set of blocks to draw, the one-off fill decorations and the filler. */
export function lazyBlocksProsePlugin(): Plugin<LazyState> {
  return new Plugin<LazyState>({
    key: lazyBlocksKey,
    state: {
      init: (_config, state) => initialState(state),
      apply: (tr, old) => applyTransaction(tr, old),
    },
    props: {
      decorations: (state) => lazyBlocksKey.getState(state)?.fill ?? DecorationSet.empty,
      handleKeyDown: handleDocumentEnds,
    },
    view: (view) => new BoxFiller(view),
  });
}

export const lazyBlocks = $prose(() => lazyBlocksProsePlugin());
