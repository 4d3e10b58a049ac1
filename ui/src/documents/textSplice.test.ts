import { describe, expect, it } from 'vitest';
import { textSplice } from './textSplice';

const applied = (before: string, at: number, remove: number, insert: string) => before.slice(0, at) + insert + before.slice(at + remove);
const splitsPair = (text: string, at: number) => at > 0 && at < text.length && /[\uD800-\uDBFF]/.test(text[at - 1]) && /[\uDC00-\uDFFF]/.test(text[at]);

describe('textSplice', () => {
  const long = 'x'.repeat(40 * 1024);
  it.each([
    ['same text', 'abc', 'abc', { at: 3, remove: 0, insert: '' }],
    ['typed in the middle', 'abcdef', 'abcXYdef', { at: 3, remove: 0, insert: 'XY' }],
    ['deleted at the start', 'abcdef', 'def', { at: 0, remove: 3, insert: '' }],
    ['replaced at the end', 'abcdef', 'abcxyz', { at: 3, remove: 3, insert: 'xyz' }],
    ['from nothing', '', 'abc', { at: 0, remove: 0, insert: 'abc' }],
    ['to nothing', 'abc', '', { at: 0, remove: 3, insert: '' }],
    // One emoji for another sharing its high half: the pair is sent whole.
    ['a pair changed in its low half', 'a😀b', 'a😁b', { at: 1, remove: 2, insert: '😁' }],
    // Two emoji sharing their low half.
    ['a pair changed in its high half', 'a\uD83D\uDE00b', 'a\uD83C\uDE00b', { at: 1, remove: 2, insert: '\uD83C\uDE00' }],
    ['past many equal characters', `${long}a${long}`, `${long}bc${long}`, { at: long.length, remove: 1, insert: 'bc' }],
  ])('%s', (_what, before, after, splice) => {
    expect(textSplice(before, after)).toEqual(splice);
  });

  it('always rebuilds the new text and never cuts a pair, over random edits', () => {
    const alphabet = ['a', 'b', '😀', '😁', '\uD83C\uDE00', '\n'];
    let seed = 7;
    const random = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    const characters = (n: number) => Array.from({ length: n }, () => alphabet[random(alphabet.length)]);
    for (let round = 0; round < 500; round++) {
      const old = characters(random(400));
      const next = [...old];
      next.splice(random(old.length + 1), random(4), ...characters(random(4)));
      const [before, after] = [old.join(''), next.join('')];
      const { at, remove, insert } = textSplice(before, after);
      expect(applied(before, at, remove, insert)).toBe(after);
      expect(splitsPair(before, at) || splitsPair(before, at + remove)).toBe(false);
    }
  });
});
