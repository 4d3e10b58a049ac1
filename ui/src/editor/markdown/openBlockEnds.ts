// remark's reading of a fence or raw HTML that is left open, and that the end of
// its list item, its quote or the text closes, differs from CommonMark's at that
// end by a line end: raw HTML keeps the line end after its last line when what
// closes it is not a blank line, and a fence loses the last blank line before the
// paragraph that ends its item. Mended here, so that remark gives the document
// CommonMark and the fast reader give.
import type { MarkdownNode } from '@milkdown/kit/transformer';

const FENCE_OPEN = /^(`{3,}|~{3,})/;
const CLOSING_FENCE = /^[ \t>]*(`{3,}|~{3,})[ \t]*$/;

/** The line of `text` that starts at `at` (without its line end). */
function lineAt(text: string, at: number): string {
  const end = text.indexOf('\n', at);
  return text.slice(at, end < 0 ? text.length : end);
}

/** Blank, once the markers of the quotes it is in are left out. */
const BLANK = /^[ \t>]*$/;

/** Whether the fence opened at `start` has no closing fence on its last line that is not blank, before `end`. */
function leftOpen(text: string, start: number, end: number): boolean {
  const open = FENCE_OPEN.exec(text.slice(start, start + 64));
  if (!open) return false;
  let lineStart = text.lastIndexOf('\n', end - 1) + 1;
  while (lineStart > start && BLANK.test(lineAt(text, lineStart))) lineStart = text.lastIndexOf('\n', lineStart - 2) + 1;
  if (lineStart <= start) return true;
  const close = CLOSING_FENCE.exec(lineAt(text, lineStart));
  return !(close && close[1][0] === open[1][0] && close[1].length >= open[1].length);
}

/** Mends, in place, the open blocks of remark's tree of `text`. */
export function withOpenBlockEnds(tree: MarkdownNode, text: string): MarkdownNode {
  const ancestors: MarkdownNode[] = [];
  const visit = (node: MarkdownNode): void => {
    const position = node.position;
    if (node.type === 'html' && position && typeof node.value === 'string' && node.value.endsWith('\n')) {
      const end = position.end.offset!;
      if (end >= text.length) node.value = node.value.slice(0, -1);
      else if (text[end - 1] === '\n' && !/^[ \t]*$/.test(lineAt(text, end))) {
        node.value = node.value.slice(0, -1);
        // The line end goes out of the blocks that end with this one too.
        for (const block of [...ancestors, node]) if (block.position?.end.offset === end) block.position.end = { ...block.position.end, offset: end - 1 };
      }
    } else if (node.type === 'code' && position && typeof node.value === 'string') {
      const [start, end] = [position.start.offset!, position.end.offset!];
      // Its position takes in the blank line its value lacks: the last of its item or quote.
      const last = lineAt(text, text.lastIndexOf('\n', end - 1) + 1);
      if (text[end] === '\n' && BLANK.test(last) && leftOpen(text, start, end)) node.value = `${node.value}\n`;
    }
    if (!node.children) return;
    ancestors.push(node);
    for (const child of node.children) visit(child);
    ancestors.pop();
  };
  visit(tree);
  return tree;
}
