import { describe, expect, it } from 'vitest';
import { TextSelection } from '@milkdown/kit/prose/state';
import { useTestEditor } from './testEditor';
import { replaceDocument } from './large/largeDocuments';
import { COMMENT_ONLY_CLASS } from './hiddenComments';

const testEditor = useTestEditor();
const { view } = testEditor;
const load = (text: string) => testEditor.editor().action(replaceDocument(text, true));
/** The text of every paragraph hidden as comment-only. */
const hidden = () =>
  Array.from(view().dom.querySelectorAll(`p.${COMMENT_ONLY_CLASS}`), (p) => (p as HTMLElement).textContent);

describe('paragraphs of HTML comments only', () => {
  it('are hidden; a comment beside text hides only itself', () => {
    load('Before\n\n<!-- one\nacross lines -->\n\nText <!-- inline --> after\n\n<!-- a --> <!-- b -->\n\nAfter\n');
    expect(hidden()).toHaveLength(2);
    expect(view().dom.textContent).toContain('Text');
    expect(view().dom.textContent).toContain('After');
  });

  it('show again as soon as text is typed into them, and hide once it is gone', () => {
    load('Before\n\n<!-- c -->\n\nAfter\n');
    expect(hidden()).toHaveLength(1);
    let at = -1;
    view().state.doc.descendants((node, pos) => {
      if (at < 0 && node.type.name === 'html') at = pos + node.nodeSize;
    });
    view().dispatch(view().state.tr.setSelection(TextSelection.create(view().state.doc, at)).insertText('typed'));
    expect(hidden()).toHaveLength(0);
    view().dispatch(view().state.tr.delete(at, at + 'typed'.length));
    expect(hidden()).toHaveLength(1);
  });
});
