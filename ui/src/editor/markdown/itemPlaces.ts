// Where each item of a written document lies: the index of its first top-level
// block, and where its text starts and ends (−1 for an item that writes
// nothing). An edit moves every item after it; that move is held as one shift
// of the items from some index on, and carried over to the items between when
// a later edit falls elsewhere. An edit then costs the distance from the edit
// before, not the length of the document.
import { firstIndexWhereNot } from '../../firstIndex';

/** The places of a run of items, as they are. */
export interface Places {
  childAt: number[];
  textStart: number[];
  textEnd: number[];
}

export class ItemPlaces {
  /** From this item on, every place is moved by the shifts below. */
  private shiftFrom: number;
  private childShift = 0;
  private textShift = 0;

  constructor(private places: Places) {
    this.shiftFrom = places.childAt.length;
  }

  get length(): number {
    return this.places.childAt.length;
  }

  /** Index of the item's first top-level block (for a deleted block, of the block that follows). */
  child(j: number): number {
    return this.places.childAt[j] + (j >= this.shiftFrom ? this.childShift : 0);
  }

  start(j: number): number {
    return this.moved(this.places.textStart[j], j);
  }

  end(j: number): number {
    return this.moved(this.places.textEnd[j], j);
  }

  /** Index of the first item whose block index is at least `child`. */
  firstFrom(child: number): number {
    return firstIndexWhereNot(this.length, (j) => this.child(j) < child);
  }

  /**
   * The items from `from` to `to` replaced by `places`; the items after them
   * move by `childShift` blocks and `textShift` characters.
   */
  replace(from: number, to: number, places: Places, childShift: number, textShift: number): void {
    // The replaced items' own places are dropped: only those around them need the shift carried over.
    if (this.childShift !== 0 || this.textShift !== 0) {
      if (this.shiftFrom < from) this.add(this.shiftFrom, from, this.childShift, this.textShift);
      else if (this.shiftFrom > to) this.add(to, this.shiftFrom, -this.childShift, -this.textShift);
    }
    this.childShift += childShift;
    this.textShift += textShift;
    const own = this.places;
    own.childAt = replaced(own.childAt, from, to, places.childAt);
    own.textStart = replaced(own.textStart, from, to, places.textStart);
    own.textEnd = replaced(own.textEnd, from, to, places.textEnd);
    this.shiftFrom = from + places.childAt.length;
  }

  private moved(place: number, j: number): number {
    return place < 0 || j < this.shiftFrom ? place : place + this.textShift;
  }

  private add(from: number, to: number, childShift: number, textShift: number): void {
    const { childAt, textStart, textEnd } = this.places;
    for (let j = from; j < to; j++) {
      childAt[j] += childShift;
      if (textStart[j] >= 0) textStart[j] += textShift;
      if (textEnd[j] >= 0) textEnd[j] += textShift;
    }
  }
}

/** `list` with its items from `from` to `to` replaced by `values`: in place, unless there are too many values to pass at once. */
export function replaced<T>(list: T[], from: number, to: number, values: readonly T[]): T[] {
  if (values.length > 8192) return list.slice(0, from).concat(values, list.slice(to));
  list.splice(from, to - from, ...values);
  return list;
}
