import { describe, expect, it } from 'vitest';
import { sessionChangesCall } from './sessionChanges';
import { isWellFormed } from './textSplice';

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
});
