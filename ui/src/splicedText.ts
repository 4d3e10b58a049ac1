// A document's text as the text last joined whole and the one stretch of it
// that changed since. Joining megabytes into a new string after each pause in
// typing held a frame for tens of milliseconds; readers that only ask whether
// the text changed, or what changed since a version they hold (the dirty check,
// the recovery session, autosave), answer from the stretch alone. A reader that
// needs one string (saving to a new path, export) joins it, once per version.

/** Above this many changed characters a version is joined whole, and later ones are spliced against it. */
const LONGEST_STRETCH = 512 * 1024;

/** A text joined whole: the versions spliced from it are told apart by their stretches alone. */
class TextBase {
  private carriageReturn: boolean | null = null;
  /** The one text this base was last put behind (front matter), with the base that made. */
  prefixed: { prefix: string; base: TextBase } | null = null;

  constructor(readonly text: string) {}

  holdsCarriageReturn(): boolean {
    return (this.carriageReturn ??= this.text.includes('\r'));
  }
}

export class SplicedText {
  private joined: string | null = null;

  /** `remove` characters of the base at `at` gave way to `insert`; nothing changed when both are empty. */
  private constructor(
    readonly base: TextBase,
    readonly at: number,
    readonly remove: number,
    readonly insert: string,
  ) {}

  /** A text as a version of its own. */
  static whole(text: string): SplicedText {
    const version = new SplicedText(new TextBase(text), 0, 0, '');
    version.joined = text;
    return version;
  }

  get length(): number {
    return this.base.text.length - this.remove + this.insert.length;
  }

  /** True when this version differs from its base somewhere. */
  private changed(): boolean {
    return this.remove > 0 || this.insert !== '';
  }

  /** The whole text, joined at the first asking. */
  toString(): string {
    const base = this.base.text;
    return (this.joined ??= this.changed() ? base.slice(0, this.at) + this.insert + base.slice(this.at + this.remove) : base);
  }

  /** The characters from `from` to `to`: proportional to their count, not the text's. */
  slice(from: number, to: number): string {
    if (this.joined !== null || !this.changed()) return this.toString().slice(from, to);
    const base = this.base.text;
    const { at, remove, insert } = this;
    const end = at + insert.length;
    const shift = remove - insert.length;
    if (to <= at) return base.slice(from, to);
    if (from >= end) return base.slice(from + shift, to + shift);
    const head = from < at ? base.slice(from, at) : '';
    const tail = to > end ? base.slice(at + remove, to + shift) : '';
    return head + insert.slice(Math.max(0, from - at), Math.min(insert.length, to - at)) + tail;
  }

  /** This text with the characters from `from` to `to` replaced by `text`. */
  spliced(from: number, to: number, text: string): SplicedText {
    let lo = from;
    let hi = to;
    if (this.changed()) {
      lo = Math.min(from, this.at);
      hi = Math.max(to, this.at + this.insert.length);
    }
    const insert = this.slice(lo, from) + text + this.slice(to, hi);
    // Past the changed stretch this text is its base, moved by the stretch's change in length.
    const baseEnd = this.changed() ? hi + this.remove - this.insert.length : hi;
    const base = this.base.text;
    if (insert.length > LONGEST_STRETCH) return SplicedText.whole(base.slice(0, lo) + insert + base.slice(baseEnd));
    return new SplicedText(this.base, lo, baseEnd - lo, insert);
  }

  /** `prefix` followed by this text; versions behind the same prefix share one base. */
  withPrefix(prefix: string): SplicedText {
    if (prefix === '') return this;
    let known = this.base.prefixed;
    if (!known || known.prefix !== prefix) known = this.base.prefixed = { prefix, base: new TextBase(prefix + this.base.text) };
    if (!this.changed()) return new SplicedText(known.base, 0, 0, '');
    return new SplicedText(known.base, this.at + prefix.length, this.remove, this.insert);
  }

  /** False only when the text surely holds no carriage return. */
  mayHoldCarriageReturn(): boolean {
    return this.base.holdsCarriageReturn() || this.insert.includes('\r');
  }
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/**
 * Where two versions of one base can differ: the same stretch of both, from
 * `at` to `aEnd` in `a` and to `bEnd` in `b`, never splitting a character;
 * null for versions of different bases, which can differ anywhere.
 */
export function differingStretch(a: SplicedText, b: SplicedText): { at: number; aEnd: number; bEnd: number } | null {
  if (a.base !== b.base) return null;
  const stretches = [a, b].filter((v) => v.remove > 0 || v.insert !== '');
  if (stretches.length === 0) return { at: 0, aEnd: 0, bEnd: 0 };
  const base = a.base.text;
  let lo = Math.min(...stretches.map((v) => v.at));
  let hi = Math.max(...stretches.map((v) => v.at + v.remove));
  if (lo > 0 && isHighSurrogate(base.charCodeAt(lo - 1))) lo--;
  if (hi < base.length && isLowSurrogate(base.charCodeAt(hi))) hi++;
  const endIn = (v: SplicedText) => (v.remove > 0 || v.insert !== '' ? hi - v.remove + v.insert.length : hi);
  return { at: lo, aEnd: endIn(a), bEnd: endIn(b) };
}

/** True when two versions hold the same text; for versions of one base, compared on their stretches alone. */
export function sameText(a: SplicedText, b: SplicedText): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  const stretch = differingStretch(a, b);
  if (!stretch) return a.toString() === b.toString();
  return a.slice(stretch.at, stretch.aEnd) === b.slice(stretch.at, stretch.bEnd);
}
