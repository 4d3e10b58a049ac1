// The list-item node view: the component library's list-item block (same DOM,
// same label click and selection classes), built with plain DOM calls. The
// library mounts one Vue application per item, which dominated building the
// view of documents with thousands of list items. Its config is ours too: the
// library's module would bring Vue into the page's first script.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import type { EditorView, NodeView, NodeViewConstructor } from '@milkdown/kit/prose/view';
import { listItemSchema } from '@milkdown/kit/preset/commonmark';
import { $ctx, $view } from '@milkdown/kit/utils';
import type { ListItemBlockConfig } from '@milkdown/kit/component/list-item-block';

/** The label of each item; the editor sets its own. */
export const listItemBlockConfig = $ctx<ListItemBlockConfig, 'listItemBlockConfigCtx'>(
  { renderLabel: ({ label, listType, checked }) => (checked == null ? (listType === 'bullet' ? '•' : label) : checked ? '☑' : '☐') },
  'listItemBlockConfigCtx',
);

function labelClass(node: ProseNode): string {
  const { checked, listType } = node.attrs;
  if (checked == null) return listType === 'bullet' ? 'bullet' : 'ordered';
  return checked ? 'checked' : 'unchecked';
}

/** A list item's view: `div.milkdown-list-item-block > li.list-item > (div.label-wrapper, div.children > contentDOM)`. */
export class ListItemView implements NodeView {
  dom: HTMLElement;
  contentDOM: HTMLElement;
  private item: HTMLElement;
  private label: HTMLElement;
  private shown = '';

  constructor(
    private node: ProseNode,
    private view: EditorView,
    private getPos: () => number | undefined,
    private config: ListItemBlockConfig,
  ) {
    this.dom = document.createElement('div');
    this.dom.className = 'milkdown-list-item-block';
    this.item = document.createElement('li');
    this.item.className = 'list-item';
    const wrapper = document.createElement('div');
    wrapper.className = 'label-wrapper';
    wrapper.setAttribute('contenteditable', 'false');
    wrapper.addEventListener('pointerdown', this.onLabel);
    this.label = document.createElement('span');
    wrapper.append(this.label);
    const children = document.createElement('div');
    children.className = 'children';
    this.contentDOM = document.createElement('div');
    this.contentDOM.setAttribute('data-content-dom', 'true');
    this.contentDOM.className = 'content-dom';
    children.append(this.contentDOM);
    this.item.append(wrapper, children);
    this.dom.append(this.item);
    this.render();
  }

  /** Label text and classes; the labels this program renders are plain text. */
  private render(): void {
    const { label, listType, checked } = this.node.attrs;
    const readonly = !this.view.editable;
    const icon = this.config.renderLabel({ label, listType, checked, readonly }).trim();
    const className = `milkdown-icon label${readonly ? ' readonly' : ''} ${labelClass(this.node)}`;
    if (this.label.className !== className) this.label.className = className;
    if (this.shown !== icon) {
      this.shown = icon;
      this.label.textContent = icon;
    }
  }

  /** A click on a task's box toggles it; other markers leave the click to the editor. */
  private onLabel = (event: Event): void => {
    const checked = this.node.attrs.checked;
    if (checked == null) return;
    event.stopPropagation();
    event.preventDefault();
    if (!this.view.editable) return;
    const pos = this.getPos();
    if (pos == null) return;
    if (!this.view.hasFocus()) this.view.focus();
    this.view.dispatch(this.view.state.tr.setNodeAttribute(pos, 'checked', !checked));
  };

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    if (node.sameMarkup(this.node) && node.content.eq(this.node.content)) return true;
    this.node = node;
    this.render();
    return true;
  }

  ignoreMutation(mutation: MutationRecord | { type: 'selection'; target: globalThis.Node }): boolean {
    if (mutation.type === 'selection') return false;
    if (this.contentDOM === mutation.target && mutation.type === 'attributes') return true;
    return !this.contentDOM.contains(mutation.target);
  }

  selectNode(): void {
    this.dom.classList.add('selected');
    this.item.classList.add('ProseMirror-selectednode');
  }

  deselectNode(): void {
    this.dom.classList.remove('selected');
    this.item.classList.remove('ProseMirror-selectednode');
  }

  destroy(): void {
    this.dom.remove();
    this.contentDOM.remove();
  }
}

/** Replaces the component library's list-item view; used with its config in place of `listItemBlockComponent`. */
export const listItemView = $view(listItemSchema.node, (ctx): NodeViewConstructor => {
  return (node, view, getPos) => new ListItemView(node, view, getPos, ctx.get(listItemBlockConfig.key));
});
