import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { editorViewCtx, serializerCtx } from '@milkdown/kit/core';
import { undo } from '@milkdown/kit/prose/history';
import { createEditor } from '../editor';
import { replaceDocument } from '../large/largeDocuments';
import { findReplaceBar, replacedNotice } from './findBar';
import { hitOffset } from './hitPosition';
import { findMatches, matchList, prepareSearch } from './findMatches';
import { searchPlugin, searchState } from './searchPlugin';
import { textMatches } from './textMatches';
import { matchesAfterChange } from './changedMatches';
import { loadPageMarkup } from '../../testPage';
import { EditorView } from '@codemirror/view';
import { undo as undoText } from '@codemirror/commands';
import { createSourceView } from '../sourceView';

describe('textMatches', () => {
  const cases: Array<[string, string, string, boolean, Array<[number, number]>]> = [
    ['no overlap', 'aaaa', 'aa', false, [[0, 2], [2, 4]]],
    ['case folded', 'Hello hello', 'HELLO', false, [[0, 5], [6, 11]]],
    ['case kept', 'Hello hello', 'hello', true, [[6, 11]]],
    ['regex characters are literal', 'a.*b a.*b', '.*', false, [[1, 3], [6, 8]]],
    ['İ widens when lower-cased: offsets stay the text’s', 'İx İx', 'x', false, [[1, 2], [4, 5]]],
    ['İ found by its lower case', 'aİb', 'i̇b', false, [[1, 3]]],
    ['ß stays ß', 'Straße', 'SS', false, []],
    ['ß found as itself', 'STRAßE', 'ße', false, [[4, 6]]],
    ['empty query', 'abc', '', false, []],
    ['longer than the text', 'ab', 'abc', false, []],
  ];
  it.each(cases)('%s', (_name, text, query, caseSensitive, expected) => {
    expect(textMatches(text, query, caseSensitive).map((r) => [r.from, r.to])).toEqual(expected);
  });
});

describe('find and replace in the editor', () => {
  let editor: Editor;
  const view = () => editor.ctx.get(editorViewCtx);
  const markdown = () => editor.ctx.get(serializerCtx)(view().state.doc);
  const load = (text: string) => editor.action(replaceDocument(text, true));

  beforeAll(async () => {
    loadPageMarkup();
    const root = document.createElement('div');
    document.body.append(root);
    editor = await createEditor({
      root,
      onChange: () => {},
      onUpload: async () => '',
      uploadImages: async () => [],
      resolveImageUrl: (s) => s,
      plugins: { search: [searchPlugin] },
    });
  });
  afterAll(() => editor.destroy());

  const segments = (query: string, caseSensitive = false) =>
    findMatches(view().state.doc, query, caseSensitive).map((m) => m.map((s) => view().state.doc.textBetween(s.from, s.to)));

  it('finds across marks inside a paragraph but never across blocks or cells', () => {
    load('one **bold** text\n\nend of one\n\nstart\n\n| a | b |\n| - | - |\n| x | y |\n');
    expect(segments('bold text')).toEqual([['bold', ' text']]);
    expect(segments('one start')).toEqual([]);
    expect(segments('x y')).toEqual([]);
  });

  /** Per textblock, its text nodes' text searched alone: the match rule as written, without the kept per-block text. */
  const modelMatches = (query: string, caseSensitive: boolean) => {
    const out: Array<Array<[number, number, number | undefined]>> = [];
    view().state.doc.descendants((block, pos) => {
      if (!block.isTextblock) return true;
      const pieces: Array<[number, number, string]> = [];
      let text = '';
      block.forEach((child, offset) => {
        if (!child.isText) return;
        pieces.push([pos + 1 + offset, text.length, child.text!]);
        text += child.text;
      });
      for (const range of textMatches(text, query, caseSensitive)) {
        const match: Array<[number, number, number | undefined]> = [];
        for (const [at, start, own] of pieces) {
          const from = Math.max(range.from, start);
          const to = Math.min(range.to, start + own.length);
          if (from < to) match.push([at + from - start, at + to - start, block.type.spec.code ? pos : undefined]);
        }
        out.push(match);
      }
      return false;
    });
    return out;
  };

  it('finds what searching each textblock alone finds, in every kind of block, after edits too', () => {
    const text =
      '# Aa head aa\n\nAA *aa* a**a**a\n\n- aa\n  - nested aa\n- [x] aa\n\n> quote aa\n> aa\n\n| aa | a |\n| - | - |\n| a | aa |\n\n' +
      '```\naa\na\naa\n```\n\nİx İaa ΣΑΑ straße STRASSE\n\nline aa  \nbreak a![img](x.png)a\n\n' +
      Array.from({ length: 240 }, (_, i) => `Paragraph ${i} aa.`).join('\n\n') + '\n';
    load(text);
    const queries: Array<[string, boolean]> = [['aa', false], ['aa', true], ['AA', true], ['a\na', false], ['a a', false], ['i̇', false], ['x', false], ['σα', false], ['ss', false], ['paragraph 2', false], ['aa.', false]];
    const check = () => {
      for (const [query, caseSensitive] of queries) {
        const found = findMatches(view().state.doc, query, caseSensitive).map((m) => m.map((s) => [s.from, s.to, s.block]));
        expect(found, `${query} ${caseSensitive}`).toEqual(modelMatches(query, caseSensitive));
        // The list's own starts and ends, read without making segments, are the segments'.
        const list = matchList(view().state.doc, query, caseSensitive);
        const ends = found.map((_, i) => [list.from(i), list.to(i)]);
        expect(ends, `${query} ${caseSensitive}`).toEqual(found.map((m) => [m[0][0], m[m.length - 1][1]]));
      }
    };
    // Texts read ahead in slices change nothing found; a slice past its time reads nothing.
    expect(prepareSearch(view().state.doc, 2, 0)).toBe(2);
    expect(prepareSearch(view().state.doc, 0, Infinity)).toBeNull();
    check();
    view().dispatch(view().state.tr.insertText('aa', 3));
    view().dispatch(view().state.tr.delete(20, 30));
    check();
  });

  it('finds the match nearest to a place, the first after one, and the first ending after one', () => {
    load('aa\n\nxx aa xx aa\n');
    const list = matchList(view().state.doc, 'aa', false);
    expect([list.from(0), list.from(1), list.from(2)]).toEqual([1, 8, 14]);
    expect([0, 5, 11, 12, 100].map((at) => list.nearest(at))).toEqual([0, 1, 1, 2, 2]);
    expect([0, 1, 2, 9, 15].map((at) => list.firstStartingAt(at))).toEqual([0, 0, 1, 2, 3]);
    expect([0, 2, 3, 10, 16].map((at) => list.firstEndingAfter(at))).toEqual([0, 0, 1, 2, 3]);
  });

  it('marks code-block matches with their block', () => {
    load('text\n\n```js\nconst needle = 1;\n```\n');
    const [match] = findMatches(view().state.doc, 'needle', false);
    expect(match[0].block).toBeTypeOf('number');
    expect(view().state.doc.nodeAt(match[0].block!)?.type.name).toBe('code_block');
  });

  it('replace one keeps the first segment’s marks; replace all is one undo step', () => {
    load('a **bold** word and bold again\n\n```\nbold in code\n```\n');
    const bar = findReplaceBar(() => ({ editor, source: null, root: document.body, sourceMode: false }));
    (document.getElementById('search-input') as HTMLInputElement).value = 'bold word';
    bar.openWith('bold word');
    expect(searchState(view().state).matches).toHaveLength(1);
    (document.getElementById('replace-input') as HTMLInputElement).value = 'X';
    bar.replaceOne();
    expect(markdown()).toContain('a **X** and bold again');

    bar.openWith('bold');
    expect(searchState(view().state).matches).toHaveLength(2);
    (document.getElementById('replace-input') as HTMLInputElement).value = '';
    bar.replaceAll();
    expect(markdown()).toContain('a **X** and  again');
    expect(markdown()).toContain(' in code');
    undo(view().state, view().dispatch);
    expect(markdown()).toContain('and bold again');
    expect(markdown()).toContain('bold in code');
    expect(replacedNotice(1)).toBe('Replaced 1 match');
    expect(replacedNotice(3)).toBe('Replaced 3 matches');
  });

  // 10,000 in the real program (end to end); the DOM here is too slow for that many highlights.
  it('replace all on many matches is one undo step', () => {
    load('ab '.repeat(1000) + '\n');
    const bar = findReplaceBar(() => ({ editor, source: null, root: document.body, sourceMode: false }));
    bar.openWith('ab');
    expect(searchState(view().state).matches).toHaveLength(1000);
    (document.getElementById('replace-input') as HTMLInputElement).value = 'c';
    bar.replaceAll();
    expect(view().state.doc.textContent.startsWith('c c c')).toBe(true);
    undo(view().state, view().dispatch);
    expect(view().state.doc.textContent.startsWith('ab ab')).toBe(true);
  });

  it('source mode searches its text view, marks the matches and replaces all in one undo step', async () => {
    const host = document.createElement('div');
    document.body.append(host);
    let bar: ReturnType<typeof findReplaceBar> | null = null;
    const source = createSourceView(host, { input: (change) => bar?.onSourceInput(change), selection: () => {} });
    source.setValue('---\ntitle: cat\n---\n\ncat and cat\n');
    bar = findReplaceBar(() => ({ editor, source, root: document.body, sourceMode: true }));
    bar.openWith('cat');
    expect(document.getElementById('search-count')!.textContent).toBe('1/3');
    const marked = async () => {
      await Promise.resolve();
      return [...host.querySelectorAll('.search-match')].map((mark) => `${mark.textContent}${mark.classList.contains('search-current') ? '*' : ''}`);
    };
    expect(await marked()).toEqual(['cat*', 'cat', 'cat']);
    bar.next(1);
    expect(await marked()).toEqual(['cat', 'cat*', 'cat']);
    (document.getElementById('replace-input') as HTMLInputElement).value = 'dog';
    bar.replaceOne();
    expect(source.value()).toBe('---\ntitle: cat\n---\n\ndog and cat\n');
    expect(document.getElementById('search-count')!.textContent).toBe('2/2');
    expect(await marked()).toEqual(['cat', 'cat*']);
    bar.replaceAll();
    expect(source.value()).toBe('---\ntitle: dog\n---\n\ndog and dog\n');
    expect(document.getElementById('search-count')!.textContent).toBe('No results');
    expect(await marked()).toEqual([]);
    undoText(EditorView.findFromDOM(host)!);
    expect(source.value()).toBe('---\ntitle: cat\n---\n\ndog and cat\n');
    source.replace(source.length(), source.length(), 'a cat');
    expect(document.getElementById('search-count')!.textContent).toBe('1/3');
    // A text set anew (another file) is searched whole at its first edit.
    source.setValue('cat '.repeat(200));
    source.replace(0, 0, 'x');
    expect(document.getElementById('search-count')!.textContent).toBe('1/200');
    bar.close();
    expect(await marked()).toEqual([]);
    source.destroy();
    host.remove();
  });
});

describe('source matches after an edit', () => {
  // Small alphabets make matches that the edit cuts, that shift one place ("aaa"
  // after one "a" fewer) and that the edit makes across its ends.
  const cases: Array<[string, boolean, string]> = [
    ['aa', false, 'aAb'],
    ['aba', true, 'ab'],
    ['i̇x', false, 'İix'],
    ['xyz', false, 'xyz '],
  ];
  it.each(cases)('%j (Match case %j) are those of a search of the whole new text', (query, caseSensitive, alphabet) => {
    let seed = 7;
    const random = (n: number) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return (seed >>> 16) % n;
    };
    const letters = (n: number) => Array.from({ length: n }, () => alphabet[random(alphabet.length)]).join('');
    const starts = (text: string) => textMatches(text, query, caseSensitive).map((r) => r.from);
    let text = letters(3000);
    for (let k = 0; k < 300; k++) {
      const from = random(text.length + 1);
      const to = from + random(Math.min(k % 50 === 0 ? 2000 : 6, text.length - from) + 1);
      const inserted = letters(random(k % 50 === 1 ? 1500 : 6));
      const next = text.slice(0, from) + inserted + text.slice(to);
      const change = { from, to, inserted: inserted.length };
      const found = matchesAfterChange(starts(text), change, next.length, (a, b) => next.slice(a, b), query, caseSensitive);
      expect(found, `${k}: ${JSON.stringify(change)}`).toEqual(starts(next));
      text = next;
    }
  });

  it('move by one place past the change in a run longer than the stretch searched again', () => {
    const starts = (text: string) => textMatches(text, 'aa', false).map((r) => r.from);
    const text = 'a'.repeat(5000);
    const next = text.slice(1);
    const found = matchesAfterChange(starts(text), { from: 2500, to: 2501, inserted: 0 }, next.length, (a, b) => next.slice(a, b), 'aa', false);
    expect(found).toEqual(starts(next));
  });
});

describe('a folder-search hit in the document', () => {
  it('is found on its line, by the query in either letter case, and becomes the nearest match', () => {
    const text = 'Needle one\nno\ntwo needle and NEEDLE\n';
    expect(hitOffset(text, 1, 'needle', false)).toBe(0);
    expect(hitOffset(text, 3, 'needle', false)).toBe(text.indexOf('two') + 4);
    expect(hitOffset(text, 3, 'NEEDLE', true)).toBe(text.indexOf('NEEDLE'));
    expect(hitOffset(text, 2, 'needle', false)).toBe(text.indexOf('no'));
    expect(hitOffset(text, 9, 'needle', false)).toBeNull();
  });
});
