// The program changes the editor on its own while the reader types: it draws the
// blocks near the screen, marks misspelt words, rebuilds code blocks with their
// real view, adds the rest of a document loaded in parts. A key that only moves
// the caret (End, the arrows, Page Down) moves the browser's selection, and the
// editor hears of it in a later task (selectionchange). A redraw dispatched in
// between puts the browser's selection back where the editor last had it: the
// move is lost and the next keys land at the old place. Reading the browser's
// selection before such a change keeps the move.
import type { EditorView } from '@milkdown/kit/prose/view';

/** The view's observer of its own DOM, which reads a moved selection on selectionchange. */
interface ObservedView {
  domObserver?: { flush(): void };
}

/** Takes in a selection the browser moved that the editor has not read yet, before the program dispatches a change of its own. */
export function readPendingSelection(view: EditorView): void {
  if (view.isDestroyed || view.composing || !view.hasFocus()) return;
  (view as unknown as ObservedView).domObserver?.flush();
}
