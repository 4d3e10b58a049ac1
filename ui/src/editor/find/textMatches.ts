// Literal, non-overlapping occurrences of a query in a text. Without Match case
// both sides are lower-cased one character at a time, keeping a map back to the
// text's own offsets: lower-casing can change lengths ("İ" becomes two code
// units), so offsets in the lower-cased text are not offsets in the text.

export interface TextRange {
  from: number;
  to: number;
}

export const ASCII = /^[\x00-\x7f]*$/;

export interface Folded {
  text: string;
  /** For each code unit of `text`: the offset of the character it came from. */
  start: number[];
  /** For each code unit of `text`: the offset just after the character it came from. */
  end: number[];
}

/** The text lower-cased one character at a time, with each code unit's way back to the text. */
export function fold(text: string): Folded {
  let out = '';
  const start: number[] = [];
  const end: number[] = [];
  let offset = 0;
  for (const ch of text) {
    const lower = ch.toLowerCase();
    for (let i = 0; i < lower.length; i += 1) {
      start.push(offset);
      end.push(offset + ch.length);
    }
    out += lower;
    offset += ch.length;
  }
  return { text: out, start, end };
}

/** Occurrences of `query` in `text`, in order, each starting where the previous ended. */
export function textMatches(text: string, query: string, caseSensitive: boolean): TextRange[] {
  if (query === '') return [];
  const found: TextRange[] = [];
  if (caseSensitive) {
    for (let at = text.indexOf(query); at >= 0; at = text.indexOf(query, at + query.length)) {
      found.push({ from: at, to: at + query.length });
    }
    return found;
  }
  const needle = query.toLowerCase();
  // Most text is ASCII, whose lower case keeps every offset: no map needed.
  if (ASCII.test(text)) {
    const lower = text.toLowerCase();
    for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, at + needle.length)) {
      found.push({ from: at, to: at + needle.length });
    }
    return found;
  }
  const folded = fold(text);
  let lastEnd = 0;
  for (let at = folded.text.indexOf(needle); at >= 0; at = folded.text.indexOf(needle, at + needle.length)) {
    const from = folded.start[at];
    const to = folded.end[at + needle.length - 1];
    if (from < lastEnd) continue; // inside a character the previous match already took
    found.push({ from, to });
    lastEnd = to;
  }
  return found;
}
