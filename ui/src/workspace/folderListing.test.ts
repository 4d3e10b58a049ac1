import { describe, expect, it } from 'vitest';
import { readListing } from './folderListing';

describe('readListing', () => {
  it.each([
    ['the stamp alone: unchanged', 's1', { stamp: 's1', entries: null }],
    ['an empty folder', 's2\0/w/', { stamp: 's2', entries: [] }],
    [
      'folders and files, names of any kind',
      's3\0/w/\0dsub\0fa b.md\0fline\nbreak.md\0f日本 \u{1F600}.md\0f',
      {
        stamp: 's3',
        entries: [
          { name: 'sub', path: '/w/sub', is_dir: true },
          { name: 'a b.md', path: '/w/a b.md', is_dir: false },
          { name: 'line\nbreak.md', path: '/w/line\nbreak.md', is_dir: false },
          { name: '日本 \u{1F600}.md', path: '/w/日本 \u{1F600}.md', is_dir: false },
          { name: '', path: '/w/', is_dir: false },
        ],
      },
    ],
  ])('%s', async (_, text, want) => {
    const { stamp, entries } = await readListing(text);
    expect({ stamp, entries: entries && entries.map(({ name, path, is_dir }) => ({ name, path, is_dir })) }).toEqual(want);
  });

  it('reads 100,000 entries in order', async () => {
    const names = Array.from({ length: 100_000 }, (_, i) => `note-${i}.md`);
    const { entries } = await readListing(['s', '/big/', ...names.map((n) => `f${n}`)].join('\0'));
    expect(entries).toHaveLength(100_000);
    const { name, path, is_dir } = entries![99_999];
    expect({ name, path, is_dir }).toEqual({ name: 'note-99999.md', path: '/big/note-99999.md', is_dir: false });
  });
});
