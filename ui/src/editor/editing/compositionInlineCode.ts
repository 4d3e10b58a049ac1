// Inline code typed through an input method: the composition ends before the
// editor's input rule could see the closing backtick, so the rule is applied here.
import { Plugin, PluginKey } from '@milkdown/kit/prose/state';
import type { EditorView } from '@milkdown/kit/prose/view';
import { $prose } from '@milkdown/kit/utils';

const CODE_SPAN_BEFORE_CARET = /`([^`]+)`$/;

/** Turns "`word`" just before the caret into inline code; true when it did. */
export function applyInlineCodeAtCaret(view: EditorView): boolean {
  const { state } = view;
  const codeMark = state.schema.marks.inlineCode;
  const { selection } = state;
  const $head = selection.$head;
  if (!codeMark || !selection.empty || !$head.parent.isTextblock || $head.parent.type.spec.code) return false;
  const before = $head.parent.textBetween(0, $head.parentOffset, undefined, '\ufffc');
  const found = CODE_SPAN_BEFORE_CARET.exec(before);
  if (!found) return false;
  const end = $head.pos;
  const start = end - found[0].length;
  if (state.doc.rangeHasMark(start, end, codeMark)) return false;
  const tr = state.tr.delete(end - 1, end).delete(start, start + 1);
  tr.addMark(start, end - 2, codeMark.create()).removeStoredMark(codeMark);
  view.dispatch(tr);
  return true;
}

export const compositionInlineCodePlugin = $prose(
  () =>
    new Plugin({
      key: new PluginKey('vaxel-composition-inline-code'),
      props: {
        handleDOMEvents: {
          compositionend: (view) => {
            setTimeout(() => applyInlineCodeAtCaret(view), 0);
            return false;
          },
        },
      },
    }),
);
