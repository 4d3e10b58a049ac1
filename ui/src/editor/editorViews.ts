// The editor view behind an editor's element, for features that are handed the
// element (the outline) and must read the document rather than its DOM.
import type { EditorView } from '@milkdown/kit/prose/view';

const views = new WeakMap<Element, EditorView>();

export function rememberEditorView(view: EditorView): void {
  views.set(view.dom, view);
}

/** The editor view whose content element is `root` or lies inside it. */
export function editorViewIn(root: Element | null): EditorView | null {
  if (!root) return null;
  const content = root.classList.contains('ProseMirror') ? root : root.querySelector('.ProseMirror');
  return (content && views.get(content)) ?? null;
}
