// Binary search over anything laid out in order (offsets, matches, boxes on the
// screen): the first index at which `isBefore` stops holding. `isBefore` must
// hold for a prefix of the indices and fail for the rest.

/** The first index in [0, count) for which `isBefore(index)` is false (`count` when none). */
export function firstIndexWhereNot(count: number, isBefore: (index: number) => boolean): number {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (isBefore(mid)) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** Index of the first value at or after `value` in an ascending list (its length when none). */
export function firstAtOrAfter(list: readonly number[], value: number): number {
  return firstIndexWhereNot(list.length, (i) => list[i] < value);
}
