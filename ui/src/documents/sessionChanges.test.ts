import { describe, expect, it } from 'vitest';
import { sessionChangesCall } from './sessionChanges';
import { isWellFormed } from './textSplice';
import { splicedTab } from './sessionRecord';
import { SplicedText } from '../splicedText';
import { TEXT_SLICE_CHARS } from '../slicedText';

describe('sessionChangesCall', () => {
  it('splices a document kept at its place and path, sends any other whole', () => {
    const held = { tabs: [{ path: '/a.md', content: 'hello world' }], version: 4 };
    const call = sessionChangesCall(
      [
        { path: '/a.md', content: 'hello, world' },
        { path: null, content: 'draft' },
      ],
      held,
    );
    expect(call).toEqual({
      args: {
        base: 4,
        tabs: [
          { path: '/a.md', length: 11, at: 5, remove: 0, insert: 1 },
          { path: null, insert: 5 },
        ],
      },
      pieces: [',', 'draft'],
    });
    // Another document in the first place: whole, with no base.
    expect(sessionChangesCall([{ path: '/b.md', content: 'b' }], held)).toEqual({ args: { tabs: [{ path: '/b.md', insert: 1 }] }, pieces: ['b'] });
  });

  it('leaves a text with a lone surrogate to the JSON record, which escapes it', () => {
    expect(isWellFormed('a😀b')).toBe(true);
    expect(isWellFormed('a\uD83Db')).toBe(false);
    expect(isWellFormed('\uDE00')).toBe(false);
    expect(sessionChangesCall([{ path: null, content: 'a\uD83Db' }], null)).toBeNull();
    expect(sessionChangesCall([{ path: '/a.md', content: 'a\uD83D' }], { tabs: [{ path: '/a.md', content: 'a' }], version: 1 })).toBeNull();
  });

  it('sends a pane’s long text in slices of its version, never joined, and a later change against its length', () => {
    // A pair straddles the first slice's end: it stays in one slice.
    const loaded = 'a'.repeat(TEXT_SLICE_CHARS - 1) + '😀' + 'b'.repeat(TEXT_SLICE_CHARS);
    const typed = SplicedText.whole(loaded).spliced(10, 10, 'xy');
    const first = sessionChangesCall([splicedTab('/big.md', typed)], null)!;
    const expected = loaded.slice(0, 10) + 'xy' + loaded.slice(10);
    expect(first.args).toEqual({ tabs: [{ path: '/big.md', insert: expected.length }] });
    expect(first.pieces.join('')).toBe(expected);
    expect(first.pieces.every(isWellFormed)).toBe(true);
    const more = typed.spliced(20, 20, 'z');
    const next = sessionChangesCall([splicedTab('/big.md', more)], { tabs: [splicedTab('/big.md', typed)], version: 2 })!;
    expect(next).toEqual({ args: { base: 2, tabs: [{ path: '/big.md', length: expected.length, at: 20, remove: 0, insert: 1 }] }, pieces: ['z'] });
    // Neither version was made one string.
    expect([typed, more].map((version) => (version as unknown as { joined: string | null }).joined)).toEqual([null, null]);
  });
});
