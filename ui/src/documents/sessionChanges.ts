// The recovery session sent as what changed. While the user types, the session
// is written about once a second; sending every unsaved text whole each time
// cost a large document's page a tenth of a second and more per write (escaping,
// encoding and handing megabytes over). The native side keeps the texts of the
// record it last wrote this way, so each write sends, per document, the one
// stretch that changed since; a change that does not fit what it holds is
// refused, and the texts then go whole. The file written is the same either way.
import type { SessionTab } from './sessionRecord';
import { isWellFormed, splicedTextChange, textSplice } from './textSplice';
import { textSlices } from '../slicedText';

/** The native side's refusal of changes made against another record than the one it holds. */
export const SESSION_OUT_OF_STEP = 'session changes do not fit the stored session';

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
  /** The inserted texts, document after document (a long one in slices), joined: the call's long text. */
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
      const splice = old.text && tab.text ? splicedTextChange(old.text, tab.text) : textSplice(old.content, tab.content);
      changes.push({ path: tab.path, length: (old.text ?? old.content).length, at: splice.at, remove: splice.remove, insert: splice.insert.length });
      pieces.push(splice.insert);
    } else {
      // A pane's text goes in slices of the version it is: the first record of a large document joined megabytes.
      const whole = tab.text ?? tab.content;
      changes.push({ path: tab.path, insert: whole.length });
      if (whole.length > 0) pieces.push(...textSlices(whole));
      else pieces.push('');
    }
    if (tab.path !== null && !isWellFormed(tab.path)) return null;
  }
  if (!pieces.every(isWellFormed)) return null;
  const args = held && changes.some((change) => change.length !== undefined) ? { base: held.version, tabs: changes } : { tabs: changes };
  return { args, pieces };
}
