import { describe, expect, it } from 'vitest';
import { TEXT_SLICE_CHARS } from '../slicedText';
import { sessionRecordPieces, type SessionTab } from './sessionRecord';

const text = (tabs: SessionTab[]) => [...sessionRecordPieces(tabs)].join('');
const whole = (tabs: SessionTab[]) => JSON.stringify({ tabs: tabs.map((t) => ({ path: t.path, content: t.content })) });

describe('session record', () => {
  // A pair split by a slice boundary would come out as two escaped halves.
  const pairAtBoundary = 'a'.repeat(TEXT_SLICE_CHARS - 1) + '😀' + 'b'.repeat(10);
  const cases: Array<[string, SessionTab[]]> = [
    ['no tabs', []],
    ['quotes, backslashes, control characters, non-ASCII', [{ path: '/d/"a"\\b.md', content: 'x "q" \\ \n\r\t\u0001\u001f é 中 \u2028' }]],
    ['an untitled document and a second tab', [{ path: null, content: 'draft\n' }, { path: '/d/b.md', content: '' }]],
    ['a surrogate pair across a slice boundary', [{ path: '/big.md', content: pairAtBoundary }]],
    ['several slices of a large document', [{ path: '/big.md', content: '# T\n\n"line"\n'.repeat(3 * TEXT_SLICE_CHARS / 10) }]],
    ['a lone surrogate', [{ path: null, content: 'x\uD800y' }]],
  ];
  it.each(cases)('is JSON.stringify of the tabs: %s', (_name, tabs) => {
    expect(text(tabs)).toBe(whole(tabs));
  });
});
