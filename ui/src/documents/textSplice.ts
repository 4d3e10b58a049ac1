// What changed between two versions of a text, as one replacement: what the
// page sends the native side, which holds the older version, instead of the
// whole text (the recovery session, saved files).

/** One replacement: `remove` UTF-16 units at `at` give way to `insert`. */
export interface TextSplice {
  at: number;
  remove: number;
  insert: string;
}

/** Characters compared at a time while the texts agree: each comparison is one native compare. */
const COMPARED_AT_ONCE = 16 * 1024;

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * The one replacement that turns `before` into `after`: what both start and end
 * with is kept, and no end of it falls between the two halves of a character.
 */
export function textSplice(before: string, after: string): TextSplice {
  const shortest = Math.min(before.length, after.length);
  let start = 0;
  while (start + COMPARED_AT_ONCE <= shortest && before.slice(start, start + COMPARED_AT_ONCE) === after.slice(start, start + COMPARED_AT_ONCE)) {
    start += COMPARED_AT_ONCE;
  }
  while (start < shortest && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  if (start > 0 && isHighSurrogate(before.charCodeAt(start - 1))) start--;
  const room = shortest - start;
  let end = 0;
  while (
    end + COMPARED_AT_ONCE <= room &&
    before.slice(before.length - end - COMPARED_AT_ONCE, before.length - end) === after.slice(after.length - end - COMPARED_AT_ONCE, after.length - end)
  ) {
    end += COMPARED_AT_ONCE;
  }
  while (end < room && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end++;
  if (end > 0 && isLowSurrogate(after.charCodeAt(after.length - end))) end--;
  return { at: start, remove: before.length - start - end, insert: after.slice(start, after.length - end) };
}

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

const nativeWellFormed = (String.prototype as { isWellFormed?: (this: string) => boolean }).isWellFormed;

/** True when the text is valid Unicode: it has no lone half of a surrogate pair, which UTF-8 cannot carry. */
export function isWellFormed(text: string): boolean {
  return nativeWellFormed ? nativeWellFormed.call(text) : !LONE_SURROGATE.test(text);
}
