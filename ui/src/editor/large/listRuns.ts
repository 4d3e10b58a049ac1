// A long top-level list (a changelog's release is often one list of a thousand
// items) is parsed a run of items at a time: the slicer may cut before an item
// of the list, and the parse joins the runs back into the one list the whole
// text makes. A run's items are what the whole parse gives them, but for the
// number an ordered item shows (counted from the list's start) and the list's
// looseness (a blank line between any two of its items makes all of it loose).
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';

/** A line that starts a list item, as the cut rules read it. */
export interface ItemLine {
  /** Columns before the marker. */
  indent: number;
  /** The bullet, or the delimiter after the number: items of one list share it. */
  kind: string;
  /** The column the item's text starts at: lines indented as far belong to the item. */
  content: number;
}

const ITEM_START = /^([ \t]*)([-*+]|\d{1,9}[.)])([ \t]+)\S/;
const THEMATIC_BREAK = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
/** A table's delimiter row ("- | -") would turn the line before into a table's head. */
const TABLE_DELIMITER_ROW = /^[-:| \t]+$/;

/** The column after `blanks` written from column `start`, tabs to the next stop of four. */
export function columnAfter(blanks: string, start = 0): number {
  let column = start;
  for (const char of blanks) column = char === '\t' ? column + 4 - (column % 4) : column + 1;
  return column;
}

/**
 * The list item a line starts, when it starts one with text on the line; null
 * for any other line (an empty item, a thematic break, a table's delimiter row).
 */
export function itemLine(text: string): ItemLine | null {
  const line = text.endsWith('\r') ? text.slice(0, -1) : text;
  const match = ITEM_START.exec(line);
  if (!match || THEMATIC_BREAK.test(line) || TABLE_DELIMITER_ROW.test(line)) return null;
  const indent = columnAfter(match[1]);
  if (indent > 3) return null;
  const marker = match[2];
  const markerEnd = indent + marker.length;
  const gap = columnAfter(match[3], markerEnd) - markerEnd;
  // Five blanks or more after the marker start an indented code block: the text starts one column after it.
  return { indent, kind: marker[marker.length - 1], content: markerEnd + (gap > 4 ? 1 : gap) };
}

/** True when a slice starts with an item at the start of its first line: the slicer cut it off a list. */
export function startsWithItem(slice: string): boolean {
  const end = slice.indexOf('\n');
  const item = itemLine(end < 0 ? slice : slice.slice(0, end));
  return item !== null && item.indent === 0;
}

const LIST_TYPES = new Set(['bullet_list', 'ordered_list']);

/** True when `node` is a list that `next`, a list read from the text right after it, goes on with. */
export function continuedBy(node: ProseNode, next: ProseNode): boolean {
  return LIST_TYPES.has(node.type.name) && next.type === node.type;
}

/** True for a node the next slice may go on with. */
export function isList(node: ProseNode): boolean {
  return LIST_TYPES.has(node.type.name);
}

/** A list read in runs of items, joined into the one list the whole text makes. */
export class ListRuns {
  private readonly items: ProseNode[] = [];
  private spread: boolean;

  constructor(readonly first: ProseNode) {
    first.forEach((item) => void this.items.push(item));
    this.spread = !!first.attrs.spread;
  }

  /** The items of `run`, read after the items so far; `blankBefore` when a blank line separates the two. */
  add(run: ProseNode, blankBefore: boolean): void {
    this.spread ||= blankBefore || !!run.attrs.spread;
    const ordered = this.first.type.name === 'ordered_list';
    const start = Number(this.first.attrs.order ?? 1);
    run.forEach((item) => {
      // An ordered item's label counts from the list's start, whatever number the run's text gives it.
      const label = `${start + this.items.length}.`;
      this.items.push(ordered && item.attrs.label !== label ? item.type.create({ ...item.attrs, label }, item.content, item.marks) : item);
    });
  }

  /** The joined list. */
  list(): ProseNode {
    if (this.items.length === this.first.childCount) return this.first;
    return this.first.type.create({ ...this.first.attrs, spread: this.spread }, Fragment.from(this.items), this.first.marks);
  }
}
