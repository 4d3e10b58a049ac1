// Estimated heights of blocks that are not drawn yet. A block far from the
// screen is an empty box of this height until it comes near; the estimate only
// has to keep the scroll bar honest, since a block is drawn before anyone sees it.
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { GROUP_NODE } from './blockGroups';

/** What the estimate needs to know about the editor's layout, in CSS pixels. */
export interface TextMetrics {
  /** Width of the editor's text column. */
  width: number;
  /** Font size of body text. */
  fontSize: number;
}

/** Until the editor has been measured: the default zoom in a window of the default size. */
export const DEFAULT_METRICS: TextMetrics = { width: 700, fontSize: 16 };

const LINE_HEIGHT = 1.6;
/** Average advance of a character of body text, in ems. */
const CHAR_WIDTH = 0.5;
const HEADING_SIZES = [2.25, 1.75, 1.5, 1.25, 1, 1];
/** Indentation of a list item's content or a quote, in ems. */
const NESTED_INDENT = 1.6;
const CODE_LINE = 0.9 * 1.45;
/** Padding and border of a code block, in pixels (its tools float over it). */
const CODE_CHROME = 24 + 2;
const TABLE_ROW_PADDING = 13;
const IMAGE_HEIGHT = 240;

function textLines(length: number, emWidth: number, sizePx: number, width: number): number {
  const perLine = Math.max(1, Math.floor(width / (emWidth * sizePx)));
  return Math.max(1, Math.ceil(length / perLine));
}

function countLines(text: string): number {
  let lines = 1;
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines += 1;
  return lines;
}

/** The block's height without its outer margin. */
function contentHeight(node: ProseNode, metrics: TextMetrics): number {
  const { width, fontSize } = metrics;
  const name = node.type.name;
  if (name === 'heading') {
    const size = (HEADING_SIZES[(node.attrs.level as number) - 1] ?? 1) * fontSize;
    return textLines(node.textContent.length, CHAR_WIDTH * 1.1, size, width) * size * 1.4;
  }
  if (name === 'code_block') {
    return countLines(node.textContent) * CODE_LINE * fontSize + CODE_CHROME;
  }
  if (name === 'table') {
    let height = 0;
    node.forEach((row) => {
      let tallest = 1;
      const cellWidth = width / Math.max(1, row.childCount);
      row.forEach((cell) => {
        tallest = Math.max(tallest, textLines(cell.textContent.length, CHAR_WIDTH, fontSize, cellWidth - 2 * TABLE_ROW_PADDING));
      });
      height += tallest * LINE_HEIGHT * fontSize + TABLE_ROW_PADDING;
    });
    return height;
  }
  if (name === 'hr' || name === 'horizontal_rule') return 2;
  if (name === 'image-block') return IMAGE_HEIGHT;
  if (name === 'math_block') return 3 * LINE_HEIGHT * fontSize;
  if (node.isTextblock) {
    return textLines(node.textContent.length, CHAR_WIDTH, fontSize, width) * LINE_HEIGHT * fontSize;
  }
  if (node.isLeaf) return LINE_HEIGHT * fontSize;
  // Lists, items and quotes: their children, indented, with the gaps between them.
  const inner = { width: Math.max(fontSize * 4, width - NESTED_INDENT * fontSize), fontSize };
  const tight = node.attrs.spread === false || node.attrs.spread === 'false';
  let height = 0;
  node.forEach((child, _offset, index) => {
    height += contentHeight(child, inner);
    if (index > 0 && !(tight && child.type.name === 'list_item')) height += blockGap(child, fontSize);
  });
  return height;
}

/** The space between this block and the one before it (collapsed margins). */
function blockGap(node: ProseNode, fontSize: number): number {
  const name = node.type.name;
  if (name === 'heading') return (HEADING_SIZES[(node.attrs.level as number) - 1] ?? 1) * fontSize;
  if (name === 'hr' || name === 'horizontal_rule') return 2 * fontSize;
  return fontSize;
}

/** The height a top-level block is expected to take, its margin included. */
export function estimateBlockHeight(node: ProseNode, metrics: TextMetrics = DEFAULT_METRICS): number {
  if (node.type.name === GROUP_NODE) {
    let height = 0;
    node.forEach((block) => {
      height += estimateBlockHeight(block, metrics);
    });
    return height;
  }
  return Math.round(contentHeight(node, metrics) + blockGap(node, metrics.fontSize));
}
