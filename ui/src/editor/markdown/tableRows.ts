// An edit of a table re-applied cell by cell to the author's rows. The
// serialiser writes every row with outer pipes and single spaces; an author's
// table may have neither, or padded cells, or rows shorter than its header.
// Placed in the author's text character by character, an edit that empties a
// cell takes a pipe or a space with it and the row reads as other cells; here
// only the edited cells of the edited rows change, each keeping its padding.
import { reapplyEdit } from './textDiff';

/** One line of a table: its cells with their own spaces, and what is around them. */
interface Row {
  indent: string;
  leading: boolean;
  cells: string[];
  trailing: boolean;
  end: string;
}

/** What goes before a table's rows: an indentation, and inside quotes and list items their markers. */
const INDENT = /^[ \t]*/;
const CONTAINER_PREFIX = /^(?:[ \t]*(?:>|[-+*](?=[ \t])|\d{1,9}[.)](?=[ \t])))*[ \t]*/;

/** Splits a row at its unescaped pipes ("\|" belongs to a cell, in a code span too). */
function splitRow(line: string, prefix: RegExp): Row {
  const indent = prefix.exec(line)![0];
  const end = /[ \t]*$/.exec(line.slice(indent.length))![0];
  const body = line.slice(indent.length, line.length - end.length);
  const cells: string[] = [];
  let start = 0;
  for (let i = 0; i < body.length; i++) {
    if (body[i] === '\\') i++;
    else if (body[i] === '|') {
      cells.push(body.slice(start, i));
      start = i + 1;
    }
  }
  cells.push(body.slice(start));
  const leading = cells.length > 1 && cells[0] === '';
  if (leading) cells.shift();
  const trailing = cells.length > 1 && cells[cells.length - 1] === '';
  if (trailing) cells.pop();
  return { indent, leading, cells, trailing, end };
}

const joinRow = (row: Row) => row.indent + (row.leading ? '|' : '') + row.cells.join('|') + (row.trailing ? '|' : '') + row.end;

/** A cell's raw text with new content in place of its old, its spaces kept as they were. */
function withContent(raw: string, content: string): string {
  const blank = raw.trim() === '';
  // A blank cell's spaces go on both sides of what is typed into it.
  const lead = blank ? raw.slice(0, 1) : /^[ \t]*/.exec(raw)![0];
  const trail = blank ? raw.slice(1) : /[ \t]*$/.exec(raw)![0];
  return lead + content + trail;
}

/**
 * The author's table `original` with the change from `before` to `after` (the
 * serialiser's text of the table before and after the edit) made in the cells
 * that changed; `nested` when the table is inside a quote or a list item.
 * Empty when lines or cells were added or removed.
 */
export function reapplyTableEdit(original: string, before: string, after: string, nested = false): string[] {
  const prefix = nested ? CONTAINER_PREFIX : INDENT;
  const own = original.split('\n');
  const was = before.split('\n');
  const is = after.split('\n');
  if (own.length !== was.length || was.length !== is.length) return [];
  for (let i = 0; i < is.length; i++) {
    if (was[i] === is[i]) continue;
    const wasCells = splitRow(was[i], prefix).cells.map((cell) => cell.trim());
    const isCells = splitRow(is[i], prefix).cells.map((cell) => cell.trim());
    if (wasCells.length !== isCells.length) return [];
    const row = splitRow(own[i], prefix);
    for (let j = 0; j < isCells.length; j++) {
      if (wasCells[j] === isCells[j]) continue;
      // A cell the author's row lacks (a row shorter than its header): the cells up to it are added.
      while (row.cells.length <= j) {
        const last = row.cells.length - 1;
        if (!row.trailing && !/[ \t]$/.test(row.cells[last])) row.cells[last] += ' ';
        row.cells.push(row.trailing ? '  ' : ' ');
      }
      const content = reapplyEdit(row.cells[j].trim(), wasCells[j], isCells[j])[0] ?? isCells[j];
      row.cells[j] = withContent(row.cells[j], content);
    }
    const last = row.cells.length - 1;
    // An empty first cell needs its pipe, or the row starts at the next cell.
    if (!row.leading && row.cells[0].trim() === '') {
      row.leading = true;
      row.cells[0] ||= ' ';
    }
    // The header's cells make the table's columns: an empty last one needs its pipe too.
    if (i === 0 && !row.trailing && last > 0 && row.cells[last].trim() === '') {
      row.trailing = true;
      row.cells[last] ||= ' ';
    }
    own[i] = joinRow(row);
  }
  return [own.join('\n')];
}
