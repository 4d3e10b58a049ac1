// Source mode's match list kept up to date across an edit by searching again
// only around the changed stretch: the search is sequential (a match ends where
// the next search starts), so once the new text's search is free at a point
// past the change where the old text's search was free too, everything after
// it is the old list, moved by the edit's change of length.
import { textMatches } from './textMatches';
import type { TextChange } from '../sourceText';
import { firstIndexWhereNot } from '../../firstIndex';

/** Reads from…to of the text after the change. */
export type TextSlice = (from: number, to: number) => string;

/** Characters searched past the changed stretch at first; doubled while the two searches disagree. */
const FIRST_WINDOW = 256;

/**
 * The starts of `query`'s matches in the text after `change`, from `starts`
 * (the matches before it) and the text around the change; `size` is the new
 * text's length.
 */
export function matchesAfterChange(
  starts: readonly number[],
  change: TextChange,
  size: number,
  slice: TextSlice,
  query: string,
  caseSensitive: boolean,
): number[] {
  // The longest a match can be: a character never lower-cases to fewer code units.
  const length = caseSensitive ? query.length : query.toLowerCase().length;
  const delta = change.inserted - (change.to - change.from);
  const changedEnd = change.from + change.inserted;
  // Matches that end before the change stand; the search starts again at the
  // last of them, which it finds once more (its own end is where it went on).
  const standing = firstIndexWhereNot(starts.length, (i) => starts[i] + length <= change.from);
  const kept = Math.max(standing - 1, 0);
  const out = starts.slice(0, kept);
  let pos = standing > 0 ? starts[kept] : 0;
  let window = Math.max(FIRST_WINDOW, 4 * length);
  for (;;) {
    const end = Math.min(size, Math.max(pos, changedEnd) + window);
    let free = pos;
    for (const found of textMatches(slice(pos, Math.min(size, end + length)), query, caseSensitive)) {
      if (pos + found.from >= end) break;
      out.push(pos + found.from);
      free = pos + found.to;
    }
    if (end >= size) return out;
    // No match starts between the last one's end and `end`: the search is free from here on.
    const here = Math.max(free, end);
    const old = here - delta;
    const next = firstIndexWhereNot(starts.length, (i) => starts[i] < old);
    if (next === 0 || starts[next - 1] + length <= old) {
      for (let i = next; i < starts.length; i++) out.push(starts[i] + delta);
      return out;
    }
    pos = here;
    window *= 2;
  }
}
