// What changed between two versions of a text, as one replacement: what the
// page sends the native side, which holds the older version, instead of the
// whole text (the recovery session, saved files).
import { differingStretch, type SplicedText } from '../splicedText';

/** One replacement: `remove` UTF-16 units at `at` give way to `insert`. */
export interface TextSplice {
  at: number;
  remove: number;
  insert: string;
}

/** Below this many characters the texts are compared one character at a time. */
const COMPARED_ONE_BY_ONE = 64;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * How many characters `a` and `b` have in common from their start (read
 * backwards from their ends with `fromEnd`), up to `limit`. Stretches are
 * compared whole, doubling while they agree and then halving into the first
 * that does not: a few dozen native comparisons for megabytes, about a
 * millisecond for 5 MB, where a slice every 16 KB allocated hundreds.
 */
function commonLength(a: string, b: string, limit: number, fromEnd: boolean): number {
  const same = (from: number, to: number) =>
    fromEnd ? a.slice(a.length - to, a.length - from) === b.slice(b.length - to, b.length - from) : a.slice(from, to) === b.slice(from, to);
  let known = 0;
  let step = COMPARED_ONE_BY_ONE;
  while (known + step <= limit && same(known, known + step)) {
    known += step;
    step *= 2;
  }
  let unknown = Math.min(limit, known + step);
  while (unknown - known > COMPARED_ONE_BY_ONE) {
    const middle = (known + unknown) >> 1;
    if (same(known, middle)) known = middle;
    else unknown = middle;
  }
  const at = fromEnd ? (i: number, text: string) => text.charCodeAt(text.length - 1 - i) : (i: number, text: string) => text.charCodeAt(i);
  while (known < unknown && at(known, a) === at(known, b)) known++;
  return known;
}

/**
 * The one replacement that turns `before` into `after`: what both start and end
 * with is kept, and no end of it falls between the two halves of a character.
 */
export function textSplice(before: string, after: string): TextSplice {
  const shortest = Math.min(before.length, after.length);
  let start = commonLength(before, after, shortest, false);
  if (start > 0 && isHighSurrogate(before.charCodeAt(start - 1))) start--;
  let end = commonLength(before, after, shortest - start, true);
  if (end > 0 && isLowSurrogate(after.charCodeAt(after.length - end))) end--;
  return { at: start, remove: before.length - start - end, insert: after.slice(start, after.length - end) };
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

const nativeWellFormed = (String.prototype as { isWellFormed?: (this: string) => boolean }).isWellFormed;

/** True when the text is valid Unicode: it has no lone half of a surrogate pair, which UTF-8 cannot carry. */
export function isWellFormed(text: string): boolean {
  return nativeWellFormed ? nativeWellFormed.call(text) : !LONE_SURROGATE.test(text);
}

/**
 * The one replacement that turns the version `before` into `after`: for two
 * versions of one base, found in the stretch where they can differ, without
 * joining either.
 */
export function splicedTextChange(before: SplicedText, after: SplicedText): TextSplice {
  const stretch = differingStretch(before, after);
  if (!stretch) return textSplice(before.toString(), after.toString());
  const change = textSplice(before.slice(stretch.at, stretch.aEnd), after.slice(stretch.at, stretch.bEnd));
  return { ...change, at: stretch.at + change.at };
}
