import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';
import { folderSearch, matchRange, relativeToFolder, renderSearchHits, searchSummary, type SearchHit } from './folderSearch';
import { SIDEBAR_MARKUP, settle } from '../testDom';

vi.mock('../shell/toast', async (real) => (await import('../testNotices')).recordingToast(await real()));

const hit = (path: string, line: number, text = 'x'): SearchHit => ({
  path,
  name: path.split('/').pop()!,
  line,
  text,
});

describe('summary and paths', () => {
  const summaries: Array<[SearchHit[], boolean, string]> = [
    [[], false, 'No results'],
    [[], true, 'No results'],
    [[hit('/w/a.md', 1), hit('/w/a.md', 4), hit('/w/b.md', 2)], false, '3 results in 2 files'],
    [Array.from({ length: 500 }, (_, i) => hit('/w/a.md', i + 1)), true, '500+ results in 1 file (partial)'],
    [[hit('/w/a.md', 3)], false, '1 result in 1 file'],
    [[hit('/w/a.md', 3), hit('/w/a.md', 9)], false, '2 results in 1 file'],
  ];
  it.each(summaries)('%#: summary', (hits, truncated, expected) => {
    expect(searchSummary({ hits, truncated })).toBe(expected);
  });

  const paths: Array<[string, string | null, string]> = [
    ['/w/notes/a.md', '/w', 'notes/a.md'],
    ['/w/notes/a.md', '/w/', 'notes/a.md'],
    ['/other/a.md', '/w', '/other/a.md'],
    ['/w/a.md', null, '/w/a.md'],
  ];
  it.each(paths)('%s relative to %s is %s', (path, folder, expected) => {
    expect(relativeToFolder(path, folder)).toBe(expected);
  });
});

describe('a hit shows its match', () => {
  const ranges: Array<[string, string, boolean, { from: number; to: number } | null]> = [
    ['Hello world', 'WORLD', false, { from: 6, to: 11 }],
    ['Hello world', 'WORLD', true, null],
    ['Hello world', 'world', true, { from: 6, to: 11 }],
    ['İstanbul x', 'x', false, null], // lower-casing changes the length: no guessing
    ['abc', '', false, null],
  ];
  it.each(ranges)('%s / %s (case %s)', (text, query, caseSensitive, expected) => {
    expect(matchRange(text, query, caseSensitive)).toEqual(expected);
  });

  it('marks the match, starts shortly before it, and keeps the file name apart from its folder', () => {
    const list = document.createElement('ul');
    const long = 'x'.repeat(200) + ' needle after';
    renderSearchHits(list, [hit('/w/deep/folder/notes.md', 3, long)], '/w', () => {}, 'NEEDLE', false);
    const header = list.querySelector('.search-file')!;
    expect(header.textContent).toBe('deep/folder/notes.md');
    expect(header.querySelector('.name')!.textContent).toBe('notes.md');
    const text = list.querySelector('.search-hit .text')!;
    expect(text.querySelector('mark')!.textContent).toBe('needle');
    expect(text.textContent).toBe('…' + 'x'.repeat(11) + ' needle after');
  });
});

describe('Search tab', () => {
  let fake: FakeBridge;
  let folder: string | null;
  let opened: string[];
  let pending: Array<(v: unknown) => void>;
  const $ = (id: string) => document.getElementById(id)!;
  const input = () => $('folder-search-input') as HTMLInputElement;
  const enter = () => input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));

  beforeEach(() => {
    document.body.innerHTML = SIDEBAR_MARKUP;
    fake = new FakeBridge();
    setBridge(fake);
    folder = '/w';
    opened = [];
    pending = [];
    folderSearch({ folder: () => folder, openMatch: (p, q, other) => void opened.push(`${p} ${q} ${other}`) });
  });

  it('sends the query untrimmed with the case setting and lists hits grouped by file', async () => {
    fake.on('search_folder', () => ({
      hits: [hit('/w/a.md', 2, 'Hello'), hit('/w/a.md', 9, '<b>not markup</b>'), hit('/w/sub/c.md', 1)],
      truncated: false,
    }));
    input().value = ' hello';
    enter();
    await settle();
    expect(fake.callsOf('search_folder')[0].args).toEqual({ root: '/w', query: ' hello', caseSensitive: false });
    expect($('folder-search-status').textContent).toBe('3 results in 2 files');
    const results = $('folder-search-results');
    expect([...results.querySelectorAll('.search-file')].map((h) => h.textContent)).toEqual(['a.md', 'sub/c.md']);
    expect(results.querySelectorAll('b')).toHaveLength(0);
    const second = results.querySelectorAll<HTMLButtonElement>('.search-hit')[1];
    expect(second.querySelector('.text')!.textContent).toBe('<b>not markup</b>');
    second.dispatchEvent(new MouseEvent('click', { ctrlKey: true }));
    await settle();
    expect(opened).toEqual(['/w/a.md  hello true']);

    $('folder-search-case').click();
    await settle();
    expect(fake.callsOf('search_folder')[1].args).toMatchObject({ caseSensitive: true });
    expect($('folder-search-case').getAttribute('aria-pressed')).toBe('true');
  });

  it('clears on a blank query, asks for a folder, and shows failures', async () => {
    fake.on('search_folder', () => {
      throw 'Invalid search text';
    });
    input().value = '   ';
    enter();
    await settle();
    expect($('folder-search-status').textContent).toBe('');
    expect(fake.callsOf('search_folder')).toHaveLength(0);
    input().value = 'x';
    folder = null;
    enter();
    expect($('folder-search-status').textContent).toBe('Open a folder first');
    folder = '/w';
    enter();
    expect($('folder-search-status').textContent).toBe('Searching...');
    await settle();
    expect($('folder-search-status').textContent).toBe('Invalid search text');
  });

  it('lets only the newest search write', async () => {
    fake.on('search_folder', () => new Promise((resolve) => pending.push(resolve)));
    input().value = 'first';
    enter();
    input().value = 'second';
    enter();
    await settle();
    pending[1]({ hits: [hit('/w/b.md', 1)], truncated: false });
    await settle();
    pending[0]({ hits: [hit('/w/a.md', 1), hit('/w/a.md', 2)], truncated: false });
    await settle();
    expect($('folder-search-status').textContent).toBe('1 result in 1 file');
    expect($('folder-search-results').querySelector('.search-file')!.textContent).toBe('b.md');
  });
});
