import { describe, expect, it } from 'vitest';
import { alignSequences, reapplyEdit } from './textDiff';

/** Length of a longest common subsequence, the trivially correct way. */
function lcs(a: string, b: string): number {
  const row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    let diagonal = 0;
    for (let j = 1; j <= b.length; j++) {
      const above = row[j];
      row[j] = a[i - 1] === b[j - 1] ? diagonal + 1 : Math.max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.length];
}

describe('alignSequences', () => {
  it('aligns as many equal elements as a longest common subsequence, in order', () => {
    let seed = 7;
    const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    const word = () => Array.from({ length: Math.floor(random() * 14) }, () => 'abc'[Math.floor(random() * 3)]).join('');
    for (let round = 0; round < 500; round++) {
      const a = word();
      const b = word();
      const partner = alignSequences(a, b)!;
      let count = 0;
      let last = -1;
      partner.forEach((p, i) => {
        if (p < 0) return;
        expect(a[i]).toBe(b[p]);
        expect(p).toBeGreaterThan(last);
        last = p;
        count++;
      });
      expect(count).toBe(lcs(a, b));
    }
  });

  it('gives up beyond the distance limit', () => {
    expect(alignSequences('aaaa', 'bbbb', 3)).toBeNull();
  });
});

describe('reapplyEdit', () => {
  it.each([
    ['another bullet marker', '* one\n* two\n', '- one\n- two\n', '- one\n- twoX\n', '* one\n* twoX\n'],
    ['an author’s escape next to the insertion', '50\\% off', '50% off', '50x% off', '50x\\% off'],
    ['a reference link away from the edit', 'See [a][r] now', 'See [a](/r) now', 'See [a](/r) nowX', 'See [a][r] nowX'],
    ['padded table rows', '|a|b|\n|-|-|\n|1|2|\n', '| a | b |\n| - | - |\n| 1 | 2 |\n', '| a | b |\n| - | - |\n| 1 | 2Z |\n', '|a|b|\n|-|-|\n|1|2Z|\n'],
    ['a deletion', 'Keep *this* text', 'Keep _this_ text', 'Keep _this_ tex', 'Keep *this* tex'],
    ['no change', 'x\\_y', 'x_y', 'x_y', 'x\\_y'],
  ])('keeps %s', (_name, original, before, after, expected) => {
    expect(reapplyEdit(original, before, after)[0]).toBe(expected);
  });

  it('gives both placements where the author has characters of their own at the edit', () => {
    expect(reapplyEdit('#  Spaced', '# Spaced', '# ZSpaced')).toEqual(['# Z Spaced', '#  ZSpaced']);
    expect(reapplyEdit('  indented', 'indented', 'Zindented')).toEqual(['  Zindented']);
  });
});
