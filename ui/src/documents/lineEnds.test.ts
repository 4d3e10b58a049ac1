import { describe, expect, it } from 'vitest';
import { withLineEndsOf, withLineFeeds } from './lineEnds';

describe('line ends', () => {
  it('writes a text back with the line ends of the file it came from', () => {
    const cases: Array<[original: string, text: string, written: string]> = [
      ['a\nb\n', 'a\nb\nc\n', 'a\nb\nc\n'],
      ['a\r\nb\r\n', 'a\nb\nc\n', 'a\r\nb\r\nc\r\n'],
      ['a\r\nb', 'a\nb\nc', 'a\r\nb\r\nc'],
      // Mixed: unchanged lines keep their own end, new ones take the common one.
      ['a\r\nb\nc\r\n', 'a\nb\nc\n', 'a\r\nb\nc\r\n'],
      ['a\r\nb\nc\r\n', 'a\nb\nX\nc\n', 'a\r\nb\nX\r\nc\r\n'],
      ['a\nb\nc\r\n', 'a\nb\nc\nd\n', 'a\nb\nc\r\nd\n'],
      // An edited line keeps its own end.
      ['# T\r\n\r\nOne\nTwo\r\n', '# T\n\nOneZ\nTwo\n', '# T\r\n\r\nOneZ\nTwo\r\n'],
      ['a\rb\r', 'a\nb\nc\n', 'a\rb\rc\r'],
    ];
    for (const [original, text, written] of cases) {
      expect([original, text, withLineEndsOf(text, original)]).toEqual([original, text, written]);
      expect(withLineFeeds(withLineEndsOf(text, original))).toBe(withLineFeeds(text));
    }
  });
});
