// Where a folder-search hit lies in the open document: the hit names a line of
// the file; the editor position is found from the text around the query there,
// as source mode finds its caret in the editor.
import { editorView } from '../editor';
import { paneText, type Pane } from '../pane';
import { sourceOffsetToPosition } from '../sourceMode';

/** Offset in `text` of the first occurrence of `query` on line `line` (from 1), else of the line's start; null past the end. */
export function hitOffset(text: string, line: number, query: string, caseSensitive: boolean): number | null {
  let start = 0;
  for (let n = 1; n < line; n++) {
    const end = text.indexOf('\n', start);
    if (end < 0) return null;
    start = end + 1;
  }
  let end = text.indexOf('\n', start);
  if (end < 0) end = text.length;
  const lineText = text.slice(start, end);
  const at = caseSensitive ? lineText.indexOf(query) : lineText.toLowerCase().indexOf(query.toLowerCase());
  return start + Math.max(0, at);
}

/** The editor position of a folder-search hit in the pane's document; null when it cannot be placed. */
export function hitPosition(pane: Pane, query: string, hit: { line: number; caseSensitive: boolean }): number | null {
  if (pane.sourceMode || pane.largeText) return null;
  const text = paneText(pane);
  const offset = hitOffset(text, hit.line, query, hit.caseSensitive);
  return offset === null ? null : sourceOffsetToPosition(editorView(pane.editor).state.doc, text, offset);
}
