// Code blocks without CodeMirror in the page's first script. Until the block
// view's module (codeBlockView.ts) is in, a code block is drawn as the kit's own
// block draws itself before it comes into view: its text in a <pre>. The module
// is asked for once the window has painted, or at once by the first code block
// drawn before then. When it arrives, every block drawn meanwhile is rebuilt as
// the real view (viewUpgrade.ts).
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { codeBlockSchema } from '@milkdown/kit/preset/commonmark';
import type { EditorView, NodeView } from '@milkdown/kit/prose/view';
import { $view } from '@milkdown/kit/utils';
import type { CodeBlockViewFactory } from './codeBlockView';
import { viewUpgrade } from '../viewUpgrade';

/** Other features' CodeMirror extensions for every code block, loaded with the view. */
export type CodeBlockExtras = () => Promise<unknown[]>;

let factory: CodeBlockViewFactory | null = null;
let loading: Promise<CodeBlockViewFactory> | null = null;
let extras: CodeBlockExtras = async () => [];
const upgrade = viewUpgrade<PendingCodeBlock>('vaxel-code-block-upgrade');
const waiting = upgrade.waiting;

/** Loads the real code block view once; blocks drawn before it are rebuilt with it. */
export function loadCodeBlockViews(): Promise<CodeBlockViewFactory> {
  loading ??= Promise.all([import('./codeBlockView'), extras()]).then(([module, extra]) => {
    factory = module.codeBlockViewFactory(extra as Parameters<typeof module.codeBlockViewFactory>[0]);
    upgrade.rebuild();
    return factory;
  });
  return loading;
}

/** True once code blocks are drawn by the real view. */
export function codeBlockViewsLoaded(): boolean {
  return factory !== null;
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
  return [view, upgrade.plugin];
}
