// Code blocks without CodeMirror in the page's first script. Until the block
// view's module (codeBlockView.ts) is in, a code block is drawn as the kit's own
// block draws itself before it comes into view: its text in a <pre>. The module
// is asked for once the window has painted, or at once by the first code block
// drawn before then. When it arrives, every block drawn meanwhile is rebuilt as
// the real view: one transaction gives those blocks a node decoration, which
// their `update` refuses (so the view builds them anew), and the next removes it.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { codeBlockSchema } from '@milkdown/kit/preset/commonmark';
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import { Decoration, DecorationSet, type EditorView, type NodeView } from '@milkdown/kit/prose/view';
import { $prose, $view } from '@milkdown/kit/utils';
import type { CodeBlockViewFactory } from './codeBlockView';
import { readPendingSelection } from '../pendingSelection';

/** Other features' CodeMirror extensions for every code block, loaded with the view. */
export type CodeBlockExtras = () => Promise<unknown[]>;

let factory: CodeBlockViewFactory | null = null;
let loading: Promise<CodeBlockViewFactory> | null = null;
let extras: CodeBlockExtras = async () => [];
const waiting = new Set<PendingCodeBlock>();

const upgradeKey = new PluginKey<DecorationSet>('vaxel-code-block-upgrade');
const UPGRADE_SPEC = { codeBlockUpgrade: true };

/** Loads the real code block view once; blocks drawn before it are rebuilt with it. */
export function loadCodeBlockViews(): Promise<CodeBlockViewFactory> {
  loading ??= Promise.all([import('./codeBlockView'), extras()]).then(([module, extra]) => {
    factory = module.codeBlockViewFactory(extra as Parameters<typeof module.codeBlockViewFactory>[0]);
    upgradeWaiting();
    return factory;
  });
  return loading;
}

/** True once code blocks are drawn by the real view. */
export function codeBlockViewsLoaded(): boolean {
  return factory !== null;
}

function upgradeWaiting(): void {
  const byView = new Map<EditorView, number[]>();
  for (const block of waiting) {
    const pos = block.getPos();
    if (pos === undefined) continue;
    byView.set(block.view, [...(byView.get(block.view) ?? []), pos]);
  }
  waiting.clear();
  for (const [view, positions] of byView) {
    if (view.isDestroyed) continue;
    readPendingSelection(view);
    const { doc } = view.state;
    const decorations = positions.flatMap((pos) => {
      const node = doc.nodeAt(pos);
      return node ? [Decoration.node(pos, pos + node.nodeSize, {}, UPGRADE_SPEC)] : [];
    });
    view.dispatch(view.state.tr.setMeta(upgradeKey, DecorationSet.create(doc, decorations)).setMeta('addToHistory', false));
    view.dispatch(view.state.tr.setMeta(upgradeKey, DecorationSet.empty).setMeta('addToHistory', false));
  }
}

/** A code block drawn before the real view is in: its text, as the real view shows it out of view. */
class PendingCodeBlock implements NodeView {
  dom: HTMLElement;
  private readonly code: HTMLElement;

  constructor(
    public node: ProseNode,
    public view: EditorView,
    public getPos: () => number | undefined,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'milkdown-code-block';
    const pre = document.createElement('pre');
    pre.className = 'milkdown-code-block-placeholder';
    this.code = document.createElement('code');
    this.code.textContent = node.textContent;
    pre.append(this.code);
    this.dom.append(pre);
    waiting.add(this);
    void loadCodeBlockViews();
  }

  update(node: ProseNode): boolean {
    if (factory || node.type !== this.node.type) return false;
    this.node = node;
    this.code.textContent = node.textContent;
    return true;
  }

  selectNode(): void {
    this.dom.classList.add('selected');
  }

  deselectNode(): void {
    this.dom.classList.remove('selected');
  }

  ignoreMutation(): boolean {
    return true;
  }

  destroy(): void {
    waiting.delete(this);
  }
}

/**
 * The code block's view for an editor: the real one once loaded, else a
 * pending one. `blockExtras` are asked for when the view is first loaded.
 */
export function deferredCodeBlocks(blockExtras?: CodeBlockExtras) {
  if (blockExtras) extras = blockExtras;
  const view = $view(codeBlockSchema.node, () => (node, editorView, getPos) =>
    factory ? factory(node, editorView, getPos) : new PendingCodeBlock(node, editorView, getPos),
  );
  const upgrade = $prose(
    () =>
      new Plugin<DecorationSet>({
        key: upgradeKey,
        state: {
          init: () => DecorationSet.empty,
          apply: (tr, value) => tr.getMeta(upgradeKey) ?? (value === DecorationSet.empty ? value : DecorationSet.empty),
        },
        props: { decorations: (state) => upgradeKey.getState(state) },
      }),
  );
  return [view, upgrade];
}
