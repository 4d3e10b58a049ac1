// The recovery session sent as what changed. While the user types, the session
// is written about once a second; sending every unsaved text whole each time
// cost a large document's page a tenth of a second and more per write (escaping,
// encoding and handing megabytes over). The native side keeps the texts of the
// record it last wrote this way, so each write sends, per document, the one
// stretch that changed since; a change that does not fit what it holds is
// refused, and the texts then go whole. The file written is the same either way.
import type { SessionTab } from './sessionRecord';

/** The native side's refusal of changes made against another record than the one it holds. */
export const SESSION_OUT_OF_STEP = 'session changes do not fit the stored session';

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

/** One document of a change, as the native side reads it (see sessionChangesCall). */
export interface SessionDocumentChange {
  path: string | null;
  /** The length of the text held, when the change is a splice of it. */
  length?: number;
  at?: number;
  remove?: number;
  /** The length of this document's part of the call's text. */
  insert: number;
}

/** The record the native side holds, as the page sent it, and its version. */
export interface HeldRecord {
  tabs: readonly SessionTab[];
  version: number;
}

export interface SessionChangesCall {
  args: { base?: number; tabs: SessionDocumentChange[] };
  /** The inserted texts, one per document in order, joined: the call's long text. */
  pieces: string[];
}

/**
 * The call that turns `held` (or nothing) into `tabs`: a splice for each
 * document at the place and of the path it had, the whole text for any other.
 * Null when a text to send is not valid Unicode: only the record's JSON
 * escapes lone surrogates, so such a record is written whole as JSON.
 */
export function sessionChangesCall(tabs: readonly SessionTab[], held: HeldRecord | null): SessionChangesCall | null {
  const changes: SessionDocumentChange[] = [];
  const pieces: string[] = [];
  for (const [i, tab] of tabs.entries()) {
    const old = held?.tabs[i];
    if (old && old.path === tab.path) {
      const splice = textSplice(old.content, tab.content);
      changes.push({ path: tab.path, length: old.content.length, at: splice.at, remove: splice.remove, insert: splice.insert.length });
      pieces.push(splice.insert);
    } else {
      changes.push({ path: tab.path, insert: tab.content.length });
      pieces.push(tab.content);
    }
    if (tab.path !== null && !isWellFormed(tab.path)) return null;
  }
  if (!pieces.every(isWellFormed)) return null;
  const args = held && changes.some((change) => change.length !== undefined) ? { base: held.version, tabs: changes } : { tabs: changes };
  return { args, pieces };
}
