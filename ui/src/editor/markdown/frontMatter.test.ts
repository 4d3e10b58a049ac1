import { describe, expect, it } from 'vitest';
import { joinFrontMatter, keptFrontMatter, splitFrontMatter } from './frontMatter';

describe('splitFrontMatter', () => {
  it.each([
    ['front matter and body', '---\ntitle: x\n---\nbody\n', 'title: x', 'body\n'],
    ['one blank line after the closing fence is dropped', '---\na: 1\n---\n\nbody', 'a: 1', 'body'],
    ['only one of two blank lines is dropped', '---\na: 1\n---\n\n\nbody', 'a: 1', '\nbody'],
    ['fences with trailing blanks', '---  \na: 1\n---\t \nbody', 'a: 1', 'body'],
    ['empty front matter', '---\n---\nbody', '', 'body'],
    ['empty front matter at the end of the text', '---\n---', '', ''],
    ['closing fence at the end of the text', '---\na: 1\n---', 'a: 1', ''],
    ['CRLF line ends', '---\r\na: 1\r\n---\r\n\r\nbody\r\n', 'a: 1', 'body\r\n'],
    ['byte-order mark before the front matter', '\ufeff---\na: 1\n---\nbody', 'a: 1', 'body'],
    ['multi-line front matter, shortest run', '---\na: 1\nb: 2\n---\nx\n---\n', 'a: 1\nb: 2', 'x\n---\n'],
  ])('%s', (_name, text, front, body) => {
    expect(splitFrontMatter(text)).toEqual({ front, body });
  });

  it.each([
    ['four dashes', '----\na: 1\n----\nbody'],
    ['fence not at the very start', '\n---\na: 1\n---\nbody'],
    ['no closing fence', '---\na: 1\nbody'],
    ['text after the closing fence on its line', '---\na: 1\n--- x\nbody'],
    ['byte-order mark kept without front matter', '\ufeffplain'],
  ])('no front matter: %s', (_name, text) => {
    expect(splitFrontMatter(text)).toEqual({ front: null, body: text });
  });
});

describe('joinFrontMatter', () => {
  it.each([
    [null, 'body\n', 'body\n'],
    ['title: x', 'body\n', '---\ntitle: x\n---\n\nbody\n'],
    ['', 'body', '---\n---\n\nbody'],
    ['', '', '---\n---\n'],
    ['a: 1', '', '---\na: 1\n---\n'],
  ])('join(%j, %j)', (front, body, text) => {
    expect(joinFrontMatter(front, body)).toBe(text);
  });

  it('a front matter as the file held it is written back as it stood; an edited one the usual way', () => {
    const texts = [
      '---\na: 1\n---\nbody\n',
      '---\na: 1\n---\n\n\nbody\n',
      '\ufeff---  \na: 1\n---\t\nbody',
      '---\na: 1\n---',
      '---\n---\n',
    ];
    for (const text of texts) {
      const kept = keptFrontMatter(text);
      const { front, body } = splitFrontMatter(text);
      expect(joinFrontMatter(front, body, kept)).toBe(text);
    }
    const kept = keptFrontMatter('---\na: 1\n---\nbody\n');
    expect(joinFrontMatter('a: 2', 'body\n', kept)).toBe('---\na: 2\n---\n\nbody\n');
    // Text typed after a closing fence that ended the file starts after a blank line.
    expect(joinFrontMatter('a: 1', 'new\n', keptFrontMatter('---\na: 1\n---'))).toBe('---\na: 1\n---\n\nnew\n');
  });

  it('split then join leaves exactly one blank line before the body', () => {
    for (const text of ['---\na: 1\n---\nbody\n', '---\na: 1\n---\n\nbody\n']) {
      const { front, body } = splitFrontMatter(text);
      expect(joinFrontMatter(front, body)).toBe('---\na: 1\n---\n\nbody\n');
    }
  });
});
