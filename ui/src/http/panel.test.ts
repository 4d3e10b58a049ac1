import { beforeEach, describe, expect, it } from 'vitest';
import { confirmationMessage } from './send';
import { OUTPUT_PIECE_CHARS, addResponse, formatSize, outputPieces, initPanelControls, outputText, renderHttpPanel, summaryText, type HttpResponse } from './panel';

const response = (over: Partial<HttpResponse> = {}): HttpResponse => ({
  status: 200,
  statusText: 'OK',
  headers: [['content-type', 'application/problem+json']],
  body: '{"a":[1,2]}',
  binary: false,
  truncated: false,
  size: 11,
  millis: 5,
  ...over,
});

describe('output pieces', () => {
  it('cover the text exactly, cut after line breaks where they can', () => {
    const lines = Array.from({ length: 5000 }, (_, i) => `line ${i}`).join('\n');
    for (const text of ['', 'short', 'x'.repeat(40000), lines]) {
      const pieces = outputPieces(text);
      expect(pieces.join('')).toBe(text);
      expect(pieces.every((p) => p.length <= OUTPUT_PIECE_CHARS)).toBe(true);
    }
    expect(outputPieces(lines).slice(0, -1).every((p) => p.endsWith('\n'))).toBe(true);
  });
});

describe('response panel', () => {
  beforeEach(() => {
    document.body.innerHTML = `<section id="http-panel"><span id="http-spinner"></span><span id="http-summary"></span>
      <select id="http-env"></select><select id="http-history"></select>
      <button data-http-tab="body"></button><button data-http-tab="headers"></button>
      <button id="http-copy"></button><button id="http-close"></button></section><pre id="http-output"></pre>`;
  });

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048576, '1024.0 KB'],
  ])('size %d reads %s', (size, text) => {
    expect(formatSize(size)).toBe(text);
  });

  it('summarises, pretty-prints JSON and marks cut or binary bodies', () => {
    expect(summaryText(response({ truncated: true, size: 1048576 }))).toBe('200 OK · 5 ms · 1024.0 KB (truncated)');
    expect(outputText(response(), 'body')).toBe('{\n  "a": [\n    1,\n    2\n  ]\n}');
    expect(outputText(response({ headers: [], body: '[not json' }), 'body')).toBe('[not json');
    expect(outputText(response({ headers: [['Content-Type', 'text/plain']], body: '  {"x":1}' }), 'body')).toBe('{\n  "x": 1\n}');
    expect(outputText(response({ binary: true, body: '', size: 42 }), 'body')).toBe('(binary content, 42 bytes)');
    expect(outputText(response({ headers: [['a', '1'], ['a', '2']] }), 'headers')).toBe('a: 1\na: 2');
  });

  it('keeps the ten newest responses, newest first, and draws the current one', () => {
    initPanelControls();
    expect(document.getElementById('http-summary')!.textContent).toBe('No request sent yet');
    for (let i = 0; i < 11; i++) addResponse({ label: `${400 + i} GET http://a/${i}`, response: response({ status: 400 + i }), request: `GET http://a/${i}` });
    const summary = document.getElementById('http-summary')!;
    expect(summary.className).toBe('http-bad');
    const history = document.getElementById('http-history') as HTMLSelectElement;
    expect([...history.options].map((o) => o.textContent!.split(' ')[0])).toEqual(['410', '409', '408', '407', '406', '405', '404', '403', '402', '401']);
    expect(history.value).toBe('0');
    (document.querySelector('[data-http-tab="headers"]') as HTMLElement).click();
    expect(document.getElementById('http-output')!.textContent).toBe('content-type: application/problem+json');
    renderHttpPanel();
  });
});

describe('send confirmation', () => {
  it('shows the host, the cut address, a credentials warning and the secret names, never their values', () => {
    const long = `http://user:pw@example.com:8080/${'x'.repeat(400)}?key=s3cr3t`;
    const message = confirmationMessage('GET', long, new Set(['token']), new Set(['s3cr3t']));
    const lines = message.split('\n\n');
    expect(lines[0]).toBe('Host: example.com:8080');
    expect(lines[1]).toBe(`GET ${long.slice(0, 300)}...`);
    expect(lines[2]).toBe('Warning: the address contains a user name or password before the host.');
    expect(lines[3]).toBe('It sends values of: token');
    expect(confirmationMessage('GET', 'https://a.example/?k=s3cr3t', new Set(['k']), new Set(['s3cr3t']))).toBe(
      'Host: a.example\n\nGET https://a.example/?k=•••••\n\nIt sends values of: k',
    );
  });

  it('masks a secret in the host on the host line as on the address line', () => {
    const message = confirmationMessage('GET', 'https://api.TOK-Secret-123.example/', new Set(['token']), new Set(['TOK-Secret-123']));
    expect(message.split('\n\n').slice(0, 2)).toEqual(['Host: api.•••••.example', 'GET https://api.•••••.example/']);
    expect(message.toLowerCase()).not.toContain('tok-secret-123');
  });
});
