import { describe, expect, it } from 'vitest';
import { collectFileVariables, listRequestSections, parseHttpRequest, requestAtLine, splitLines } from './requestBlock';

const parse = (text: string) => parseHttpRequest(splitLines(text));

describe('request block grammar', () => {
  it('finds one request per section and none in a section of comments and variables', () => {
    const block = ['@host = a', '# just a note', '###', 'GET http://a/1', '### second', '// @name two', 'post http://a/2', '###', 'http://a/3'].join('\n');
    expect(listRequestSections(block)).toEqual([
      { start: 3, request: 3 },
      { start: 5, request: 6 },
      { start: 8, request: 8 },
    ]);
  });

  it.each([
    ['GET http://a/x HTTP/1.1', { method: 'GET', url: 'http://a/x' }],
    ['post http://a/x', { method: 'POST', url: 'http://a/x' }],
    ['http://a/only', { method: 'GET', url: 'http://a/only' }],
    ['GET', { method: 'GET', url: '' }],
    ['FETCH http://a/', { method: 'GET', url: 'FETCH http://a/' }],
    ['GET http://a/search\n    ?q=1\n    &page=2 HTTP/2', { method: 'GET', url: 'http://a/search?q=1&page=2' }],
  ])('request line %j', (text, expected) => {
    expect(parse(text)).toMatchObject(expected);
  });

  it('reads the name, headers and body as written', () => {
    const request = parse(
      ['# @name first', '// @name login', 'POST http://a/login', 'Content-Type: application/json', 'no colon here', '# a comment', ':x', 'Accept: a', 'Accept: b', '', '{', '', '  "a": 1', '# kept', '}  ', '  '].join('\r\n'),
    );
    expect(request).toEqual({
      name: 'login',
      method: 'POST',
      url: 'http://a/login',
      headers: [
        ['Content-Type', 'application/json'],
        ['Accept', 'a'],
        ['Accept', 'b'],
      ],
      body: '{\n\n  "a": 1\n# kept\n}',
    });
    expect(parse('GET http://a/\nX: 1')?.body).toBe('');
  });

  it('sends the request above from a ### line, and nothing from outside any section', () => {
    const block = 'GET http://a/1\n###\nGET http://a/2';
    expect(requestAtLine(block, 1)?.url).toBe('http://a/1');
    expect(requestAtLine(block, 2)?.url).toBe('http://a/2');
    expect(requestAtLine('# only a comment', 0)).toBeNull();
  });

  it('collects file variables of every block, later ones winning', () => {
    const vars = collectFileVariables(['@host = a\n@base={{host}}/api', 'POST x\n\n@host   =   b  ']);
    expect([...vars]).toEqual([
      ['host', 'b'],
      ['base', '{{host}}/api'],
    ]);
  });
});
