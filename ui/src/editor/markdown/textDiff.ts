// Small text alignment for re-applying an edit to the author's own Markdown: a
// Myers diff with a bound on the edit distance (beyond it the caller falls back
// to fresh serialisation), at line level first and at character level only
// inside the lines that differ.
import { firstIndexWhereNot } from '../../firstIndex';

/** Longest distance searched; more differences than this give no alignment. */
export const MAX_EDIT_DISTANCE = 4000;

/**
 * For every element of `a`, the index of the equal element of `b` it is aligned
 * with, or -1; null when the two differ in more than `limit` insertions and
 * deletions.
 */
export function alignSequences<T>(a: ArrayLike<T>, b: ArrayLike<T>, limit = MAX_EDIT_DISTANCE): Int32Array | null {
  const n = a.length;
  const m = b.length;
  const partner = new Int32Array(n).fill(-1);
  let start = 0;
  while (start < n && start < m && a[start] === b[start]) {
    partner[start] = start;
    start++;
  }
  let endA = n;
  let endB = m;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
    partner[endA] = endB;
  }
  const la = endA - start;
  const lb = endB - start;
  if (la === 0 || lb === 0) return partner;
  const max = Math.min(la + lb, limit);
  const offset = max + 1;
  const v = new Int32Array(2 * max + 3);
  const trace: Int32Array[] = [];
  let found = -1;
  for (let d = 0; d <= max && found < 0; d++) {
    trace.push(v.slice());
    for (let k = -d; k <= d; k += 2) {
      let x = k === -d || (k !== d && v[offset + k - 1] < v[offset + k + 1]) ? v[offset + k + 1] : v[offset + k - 1] + 1;
      let y = x - k;
      while (x < la && y < lb && a[start + x] === b[start + y]) {
        x++;
        y++;
      }
      v[offset + k] = x;
      if (x >= la && y >= lb) {
        found = d;
        break;
      }
    }
  }
  if (found < 0) return null;
  // Walk back through the saved frontiers, recording the diagonal runs.
  let x = la;
  let y = lb;
  for (let d = found; d > 0; d--) {
    const prev = trace[d];
    const k = x - y;
    const down = k === -d || (k !== d && prev[offset + k - 1] < prev[offset + k + 1]);
    const prevK = down ? k + 1 : k - 1;
    const prevX = prev[offset + prevK];
    const prevY = prevX - prevK;
    while (x > prevX && y > prevY) {
      x--;
      y--;
      partner[start + x] = start + y;
    }
    x = prevX;
    y = prevY;
  }
  while (x > 0 && y > 0) {
    x--;
    y--;
    partner[start + x] = start + y;
  }
  return partner;
}

function lineStarts(text: string): number[] {
  const starts = [0];
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) starts.push(i + 1);
  return starts;
}

function lines(text: string, starts: number[]): string[] {
  return starts.map((s, i) => text.slice(s, i + 1 < starts.length ? starts[i + 1] : text.length));
}

/** What restyling changes at a line's ends: indentation, quote and list markers, trailing spaces. */
export const LINE_LEAD = /^(?:[ \t]*(?:>|[-+*](?=[ \t])|\d{1,9}[.)](?=[ \t])))*[ \t]*/;
const LINE_END = /[ \t]*\n?$/;

/**
 * A line as lines are matched: without what restyling changes, so that a list
 * re-indented or given other markers still lines up line by line with the
 * author's (blank lines alone would, and match the wrong ones). A line of
 * nothing else (a blank line, a marker alone) is matched as it is.
 */
function lineKey(line: string): string {
  const key = line.replace(LINE_LEAD, '').replace(LINE_END, '');
  return key === '' ? line : key;
}

/**
 * Character partners (offset in `a`, offset in `b`, flattened) within each pair
 * of spans; `poor` when some pair aligns less than half of its shorter span.
 * Null beyond the distance limit.
 */
function alignSpans(a: string, b: string, spans: Array<[number, number, number, number]>): { partners: number[]; poor: boolean } | null {
  const partners: number[] = [];
  let poor = false;
  for (const [a0, a1, b0, b1] of spans) {
    const chars = alignSequences(a.slice(a0, a1), b.slice(b0, b1));
    if (!chars) return null;
    let count = 0;
    for (let i = 0; i < chars.length; i++) {
      if (chars[i] < 0) continue;
      partners.push(a0 + i, b0 + chars[i]);
      count++;
    }
    if (2 * count < Math.min(a1 - a0, b1 - b0)) poor = true;
  }
  return { partners, poor };
}

/**
 * A character alignment of `a` with `b`: `map(i)` is the offset in `b` of the
 * character aligned with `a[i]`, or -1 when `a[i]` has no equal partner.
 */
export function alignText(a: string, b: string): ((i: number) => number) | null {
  if (a === b) return (i) => i;
  const startsA = lineStarts(a);
  const startsB = lineStarts(b);
  const linesA = lines(a, startsA);
  const linesB = lines(b, startsB);
  const linePartner = alignSequences(linesA.map(lineKey), linesB.map(lineKey));
  if (!linePartner) return null;
  const charPartner = new Int32Array(a.length).fill(-1);
  let lineA = 0;
  let lineB = 0;
  while (lineA < linesA.length) {
    const p = linePartner[lineA];
    if (p >= 0) {
      if (linesA[lineA] === linesB[p]) for (let i = 0; i < linesA[lineA].length; i++) charPartner[startsA[lineA] + i] = startsB[p] + i;
      else {
        // The same line restyled: its characters are aligned with each other.
        const spans = alignSpans(a, b, [[startsA[lineA], startsA[lineA] + linesA[lineA].length, startsB[p], startsB[p] + linesB[p].length]]);
        if (!spans) return null;
        for (let i = 0; i < spans.partners.length; i += 2) charPartner[spans.partners[i]] = spans.partners[i + 1];
      }
      lineA++;
      lineB = p + 1;
      continue;
    }
    // A run of unaligned lines: align its characters with the unaligned lines of b up to the next aligned pair.
    let endA = lineA;
    while (endA < linesA.length && linePartner[endA] < 0) endA++;
    const endB = endA < linesA.length ? linePartner[endA] : linesB.length;
    const fromA = startsA[lineA];
    const toA = endA < linesA.length ? startsA[endA] : a.length;
    const fromB = lineB < startsB.length ? startsB[lineB] : b.length;
    const toB = endB < linesB.length ? startsB[endB] : b.length;
    // Restyled lines (markers, indentation, table padding) usually keep their count: align them pairwise.
    const pairs: Array<[number, number, number, number]> =
      endA - lineA === endB - lineB
        ? Array.from({ length: endA - lineA }, (_, i) => [startsA[lineA + i], startsA[lineA + i] + linesA[lineA + i].length, startsB[lineB + i], startsB[lineB + i] + linesB[lineB + i].length])
        : [[fromA, toA, fromB, toB]];
    let spans = alignSpans(a, b, pairs);
    // A pair of lines with little in common was restructured, not restyled (a marker moved to a line of its own): align the run whole.
    if (spans?.poor && pairs.length > 1) spans = alignSpans(a, b, [[fromA, toA, fromB, toB]]) ?? spans;
    if (!spans) return null;
    for (let i = 0; i < spans.partners.length; i += 2) charPartner[spans.partners[i]] = spans.partners[i + 1];
    lineA = endA;
    lineB = endB;
  }
  return (i) => (i >= 0 && i < a.length ? charPartner[i] : -1);
}

/** Spans of a text, from and to, in order and apart. */
export type Spans = ReadonlyArray<readonly [number, number]>;

/**
 * `alignText(a, b)` with the spans `hidden` of `b` left out: no character of
 * `a` is aligned with them. Offsets in the answer are those of `b` itself.
 */
function alignTextWithout(a: string, b: string, hidden: Spans): ((i: number) => number) | null {
  const parts: string[] = [];
  /** Per hidden span: where it was cut out of the shown text, and how much of `b` lies hidden up to its end. */
  const cutAt: number[] = [];
  const hiddenUpTo: number[] = [];
  let from = 0;
  let shown = 0;
  for (const [start, end] of hidden) {
    parts.push(b.slice(from, start));
    shown += start - from;
    cutAt.push(shown);
    hiddenUpTo.push(end - shown);
    from = end;
  }
  parts.push(b.slice(from));
  const map = alignText(a, parts.join(''));
  if (!map) return null;
  return (i) => {
    const j = map(i);
    if (j < 0) return -1;
    // The last cut at or before the character: it lies after that span.
    const k = firstIndexWhereNot(cutAt.length, (n) => cutAt[n] <= j) - 1;
    return k < 0 ? j : j + hiddenUpTo[k];
  };
}

/**
 * Re-applies the change from `before` to `after` to `original`, a text that
 * `before` is a restyled copy of: the changed span is located in `original`
 * through the unchanged characters around it. Where `original` has characters
 * of its own at that point (a marker, an indentation, a space more), the change
 * may go after or before them: both placements are given, likeliest first.
 * `hidden` are spans of whole lines of `original` that `before` has no copy
 * of (link definitions inside a list item, which no node holds): nothing is
 * aligned with them, and a change around them leaves them in the text. Empty
 * when the change cannot be placed.
 */
export function reapplyEdit(original: string, before: string, after: string, hidden: Spans = []): string[] {
  if (before === after) return [original];
  if (before === original) return [after];
  let prefix = 0;
  const shorter = Math.min(before.length, after.length);
  while (prefix < shorter && before.charCodeAt(prefix) === after.charCodeAt(prefix)) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && before.charCodeAt(before.length - 1 - suffix) === after.charCodeAt(after.length - 1 - suffix)) suffix++;
  const map = hidden.length > 0 ? alignTextWithout(before, original, hidden) : alignText(before, original);
  if (!map) return [];
  const end = before.length - suffix;
  const afterPrevious = prefix > 0 && map(prefix - 1) >= 0 ? map(prefix - 1) + 1 : -1;
  const beforeNext = prefix < before.length ? map(prefix) : -1;
  // At the very start, a lead of the author's own (an indentation) stays ahead of the change.
  const starts = prefix === 0 ? [beforeNext >= 0 ? beforeNext : 0] : [afterPrevious, beforeNext];
  const inserted = after.slice(prefix, after.length - suffix);
  const results: string[] = [];
  for (const start of new Set(starts)) {
    if (start < 0) continue;
    let endInOriginal: number;
    if (prefix === end) endInOriginal = start;
    else if (end === before.length) endInOriginal = map(end - 1) >= 0 ? map(end - 1) + 1 : -1;
    else endInOriginal = map(end) >= 0 ? map(end) : map(end - 1) >= 0 ? map(end - 1) + 1 : -1;
    if (endInOriginal < start) continue;
    // No placement cuts into a hidden span. Those the change would take away stay: after what is put in
    // their place, or before the line where the change starts (an item deleted whole, its marker kept).
    const kept = hidden.filter(([from, to]) => from < endInOriginal && to > start).map(([from, to]) => original.slice(from, to)).join('');
    results.push(original.slice(0, start) + inserted + kept + original.slice(endInOriginal));
    if (kept) {
      const line = original.lastIndexOf('\n', start - 1) + 1;
      results.push(original.slice(0, line) + kept.replace(/(?<!\n)$/, '\n') + original.slice(line, start) + inserted + original.slice(endInOriginal));
    }
  }
  return results;
}
