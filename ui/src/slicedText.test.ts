import { describe, expect, it } from 'vitest';
import { encodeInParts, textSlices } from './slicedText';

const decoded = (parts: Uint8Array[]) => new TextDecoder().decode(Buffer.concat(parts));

describe('encodeInParts', () => {
  it.each([
    ['an empty text', '', 8, 1],
    ['a text shorter than a part', 'é!', 8, 1],
    ['pieces filling parts, pairs and multibyte letters across them', 'aé😀b'.repeat(50), 16, 0],
  ])('%s: joined, the parts are the text; every part but the last is full', async (_what, text, partBytes, count) => {
    // Pieces of three letters each, as a record's pieces never cut a pair.
    const parts = await encodeInParts(text.match(/.{1,3}/gsu) ?? [''], partBytes);
    expect(decoded(parts)).toBe(text);
    if (count) expect(parts).toHaveLength(count);
    for (const part of parts.slice(0, -1)) expect(part.length).toBeGreaterThanOrEqual(partBytes);
    expect(parts.every((part, i) => part.length > 0 || (i === 0 && text === ''))).toBe(true);
  });

  it('cuts a long text into parts of about the size asked', async () => {
    const text = 'x'.repeat(3 * 1024 * 1024 + 5);
    const parts = await encodeInParts(textSlices(text), 1024 * 1024);
    expect(parts.map((p) => p.length)).toEqual([1024 * 1024, 1024 * 1024, 1024 * 1024, 5]);
    expect(decoded(parts)).toBe(text);
  });
});
