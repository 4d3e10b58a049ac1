// The page works on text with line feeds only; a file is written back with the
// line ends it had. A file with CRLF throughout gets CRLF throughout; a file
// that mixes them keeps each unchanged line's own end, and new lines take the
// end most of its lines have. Otherwise every line would show as changed in
// version control after the first save.
import { alignSequences } from '../editor/markdown/textDiff';

/** Line feeds only: what the page works on. */
export function withLineFeeds(text: string): string {
  return text.indexOf('\r') < 0 ? text : text.replace(/\r\n?/g, '\n');
}

/** The line ends of a text: each line's end, the last line's being "" when it has none. */
function linesWithEnds(text: string): { lines: string[]; ends: string[] } {
  const lines: string[] = [];
  const ends: string[] = [];
  const breaks = /\r\n|\r|\n/g;
  let start = 0;
  for (let match = breaks.exec(text); match; match = breaks.exec(text)) {
    lines.push(text.slice(start, match.index));
    ends.push(match[0]);
    start = match.index + match[0].length;
  }
  lines.push(text.slice(start));
  ends.push('');
  return { lines, ends };
}

/** The end most lines of `ends` have (a tie goes to CRLF, the only reason to be here). */
function commonEnd(ends: string[]): string {
  const counts = new Map<string, number>();
  for (const end of ends) if (end) counts.set(end, (counts.get(end) ?? 0) + 1);
  let best = '\r\n';
  let most = counts.get(best) ?? 0;
  for (const [end, count] of counts) if (count > most) [best, most] = [end, count];
  return best;
}

/**
 * `text` (line feeds only) with the line ends of `original`, the file as it was
 * read or last written. The same text as the original's comes back as its bytes.
 */
export function withLineEndsOf(text: string, original: string): string {
  // A text that still holds its carriage returns (the large-text view keeps them) is written as it stands.
  if (original.indexOf('\r') < 0 || text.indexOf('\r') >= 0) return text;
  if (!/\n(?<!\r\n)|\r(?!\n)/.test(original)) return text.replace(/\n/g, '\r\n');
  const old = linesWithEnds(original);
  const next = text.split('\n');
  const fallback = commonEnd(old.ends);
  // Lines are matched with the original's, so an unchanged line keeps its own end;
  // a run of edited lines as long as the run it replaced takes their ends in order.
  const partner = alignSequences(next, old.lines) ?? new Int32Array(next.length).fill(-1);
  const ends = new Array<string>(next.length).fill('');
  let oldAt = 0;
  for (let i = 0; i < next.length; ) {
    if (partner[i] >= 0) {
      ends[i] = old.ends[partner[i]];
      oldAt = partner[i] + 1;
      i++;
      continue;
    }
    let j = i;
    while (j < next.length && partner[j] < 0) j++;
    const oldEnd = j < next.length ? partner[j] : old.lines.length;
    for (let k = i; k < j; k++) ends[k] = oldEnd - oldAt === j - i ? old.ends[oldAt + k - i] : '';
    i = j;
  }
  const parts: string[] = [];
  for (let i = 0; i < next.length; i++) {
    parts.push(next[i]);
    if (i < next.length - 1) parts.push(ends[i] || fallback);
  }
  return parts.join('');
}
