import { describe, expect, it } from 'vitest';
import { countWords, statusCountsText } from './status';

describe('status counts', () => {
  it.each([
    ['', 0],
    ['   \n\t', 0],
    ['one', 1],
    ['a  b\nc', 3],
    ['  lead and trail  ', 3],
    ['non\u00a0breaking', 2],
    ['émoji 😀 word', 3],
  ])('countWords(%j) = %d', (text, n) => {
    expect(countWords(text)).toBe(n);
  });

  it.each([
    ['a  b\nc', '', '3 words  ·  6 characters'],
    ['one', '', '1 word  ·  3 characters'],
    ['', '', '0 words  ·  0 characters'],
    ['hello big world', 'big world', '2 selected (9 characters)  ·  3 words  ·  15 characters'],
    ['a   b', '   ', '2 words  ·  5 characters'],
    ['😀', '', '1 word  ·  2 characters'],
  ])('statusCountsText(%j, %j)', (text, selection, expected) => {
    expect(statusCountsText(text, selection)).toBe(expected);
  });
});
