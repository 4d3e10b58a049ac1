import { describe, expect, it } from 'vitest';
import { SplicedText, sameText } from './splicedText';
import { splicedTextChange, textSplice } from './documents/textSplice';

/** A text spliced step by step beside the plain string it must equal. */
function walk(start: string, steps: Array<[number, number, string]>): Array<{ version: SplicedText; text: string }> {
  let version = SplicedText.whole(start);
  let text = start;
  const out = [{ version, text }];
  for (const [from, to, insert] of steps) {
    version = version.spliced(from, to, insert);
    text = text.slice(0, from) + insert + text.slice(to);
    out.push({ version, text });
  }
  return out;
}

const apply = (text: string, { at, remove, insert }: { at: number; remove: number; insert: string }) => text.slice(0, at) + insert + text.slice(at + remove);

describe('spliced text', () => {
  const base = Array.from({ length: 200 }, (_, i) => `paragraph ${i} 😀 é\n\n`).join('');
  const cases: Array<[string, Array<[number, number, string]>]> = [
    ['one place, typed on', [[500, 500, 'a'], [501, 501, 'b'], [502, 502, 'c']]],
    ['far apart, then between', [[10, 12, 'xy'], [3000, 3005, ''], [1500, 1500, 'new block\n\n']]],
    ['deleted back to the text it had', [[700, 700, 'abc'], [700, 703, '']]],
    ['at both ends', [[0, 0, '# head\n\n'], [base.length + 8, base.length + 8, 'tail\n']]],
    ['a changed stretch covered by a wider one', [[900, 910, 'q'], [800, 1000, 'whole']]],
    ['a pair replaced by another', [[18, 20, '🙂']]],
  ];

  it.each(cases)('%s: every version reads, slices and compares as its string', (_name, steps) => {
    const versions = walk(base, steps);
    for (const { version, text } of versions) {
      expect(version.length).toBe(text.length);
      for (const [from, to] of [[0, 40], [480, 520], [text.length - 30, text.length], [0, text.length]]) expect(version.slice(from, to)).toBe(text.slice(from, to));
      expect(version.toString()).toBe(text);
    }
    // Every pair of versions: the change found between them turns one into the other, and equal texts are known equal.
    for (const a of versions) {
      for (const b of versions) {
        const change = splicedTextChange(a.version, b.version);
        expect(apply(a.text, change)).toBe(b.text);
        // As small as the change found in the joined texts (where an insertion goes among equal characters may differ).
        const whole = textSplice(a.text, b.text);
        expect(change.remove + change.insert.length).toBe(whole.remove + whole.insert.length);
        expect(sameText(a.version, b.version)).toBe(a.text === b.text);
      }
    }
  });

  it('finds the change without joining either version, and joins a version whose changed stretch grows long', () => {
    const big = 'x'.repeat(2_000_000);
    const saved = SplicedText.whole(big);
    const edited = saved.spliced(1_000_000, 1_000_000, 'typed').spliced(1_000_005, 1_000_005, '!');
    const joined = (v: SplicedText) => (v as unknown as { joined: string | null }).joined !== null;
    expect(splicedTextChange(saved, edited)).toEqual({ at: 1_000_000, remove: 0, insert: 'typed!' });
    expect(sameText(edited, saved.spliced(0, 0, ''))).toBe(false);
    expect(joined(edited)).toBe(false);
    // Edits a megabyte apart: the version starts a base of its own, and still compares right with the older ones.
    const far = edited.spliced(10, 10, 'a').spliced(1_900_000, 1_900_000, 'b');
    expect(far.base).not.toBe(saved.base);
    expect(splicedTextChange(edited, far)).toEqual(textSplice(edited.toString(), far.toString()));
  });

  it('front matter put before versions keeps them comparable by their stretches', () => {
    const body = SplicedText.whole('body text\n');
    const edited = body.spliced(4, 4, '!');
    const a = body.withPrefix('---\nx: 1\n---\n');
    const b = edited.withPrefix('---\nx: 1\n---\n');
    expect(b.toString()).toBe('---\nx: 1\n---\nbody! text\n');
    expect(a.base).toBe(b.base);
    expect(splicedTextChange(a, b)).toEqual({ at: 17, remove: 0, insert: '!' });
  });
});
