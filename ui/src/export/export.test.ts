import { describe, expect, it } from 'vitest';
import { documentFolder, documentStem } from '../shell/documentPath';
import { defaultSavePath, exportTitle, overrideKey } from './names';
import { pickThree, normalizePdfSettings, readPdfForm } from './pdfDialog';
import { cleanSvg, cleanSvgs, highlightForExport } from './pieces';
import { mayDraw } from './warmUp';
import { exportNotice } from './leftOut';

describe('derived names', () => {
  it.each([
    ['/docs/a.md', '/docs', 'a', '/docs/a.pdf'],
    ['C:\\a.md', 'C:', 'a', 'C:\\a.pdf'],
    ['a.md', null, 'a', 'a.pdf'],
    ['/a.b/c', '/a.b', 'c', '/a.b/c.pdf'],
    ['/x/archive.tar.md', '/x', 'archive.tar', '/x/archive.tar.pdf'],
    ['/a.md', '/', 'a', '/a.pdf'],
  ])('%s', (path, folder, stem, save) => {
    expect(documentFolder(path)).toBe(folder);
    expect(documentStem(path)).toBe(stem);
    expect(defaultSavePath(path, 'pdf')).toBe(save);
  });

  it('untitled documents share one override and use the hint or "untitled"', () => {
    expect(documentFolder(null)).toBeNull();
    expect(documentStem('/x/.notes')).toBe('.notes');
    expect(exportTitle(null)).toBe('Untitled');
    expect(exportTitle(null, 'notes')).toBe('notes');
    expect(defaultSavePath(null, 'html')).toBe('untitled.html');
    expect(overrideKey(null)).toBe('\u0000untitled');
    expect(overrideKey('/a.md')).toBe('/a.md');
  });
});

describe('PDF settings form', () => {
  it('normalises any stored shape', () => {
    expect(pickThree(['a', 2, 'c', 'd'])).toEqual(['a', '', 'c']);
    expect(pickThree('x')).toEqual(['', '', '']);
    expect(normalizePdfSettings({ paper: 'A3', marginMm: 'x', header: null })).toEqual({
      paper: 'a4', marginMm: 22, header: ['', '', ''], footer: ['', '', ''],
    });
  });

  it('reads the form with the margin clamped and an empty field as 5', () => {
    document.body.innerHTML = `<form id="pdf-form">
      <input type="radio" name="paper" value="a4"><input type="radio" name="paper" value="letter" checked>
      <input id="pdf-margin" value="">
      <input data-pdf-header value=" L "><input data-pdf-header value="C"><input data-pdf-header value="R">
      <input data-pdf-footer value="{page}"><input data-pdf-footer><input data-pdf-footer></form>`;
    expect(readPdfForm()).toEqual({ paper: 'letter', marginMm: 5, header: [' L ', 'C', 'R'], footer: ['{page}', '', ''] });
    (document.getElementById('pdf-margin') as HTMLInputElement).value = '99';
    expect(readPdfForm().marginMm).toBe(60);
  });
});

describe('export pieces', () => {
  it('highlights with exactly one class per span and escapes the text', async () => {
    const html = await highlightForExport('javascript', 'function f(a) { return "<x>" + 1; }');
    expect(html).not.toBeNull();
    expect(html).toContain('<span class="hl-keyword">function</span>');
    expect(html).toContain('&lt;x&gt;');
    for (const m of html!.matchAll(/class="([^"]*)"/g)) expect(m[1]).toMatch(/^hl-[a-z]+$/);
    expect(html!.replace(/<[^>]+>/g, '').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')).toBe(
      'function f(a) { return "<x>" + 1; }',
    );
    expect(await highlightForExport('no-such-language', 'x')).toBeNull();
  });

  it('cleans SVG to the SVG profile and writes XML', () => {
    const svg = cleanSvg('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><a href="javascript:x"><text onclick="x()">a\u00a0b</text></a><foreignObject><div>h</div></foreignObject></svg>');
    expect(svg).not.toBeNull();
    expect(svg).not.toMatch(/script|onclick|javascript|foreignObject|&nbsp;/);
    expect(svg).toContain('xmlns="http://www.w3.org/2000/svg"');
    expect(cleanSvg('<p>not svg</p>')).toBeNull();
  });

  it('cleans many pictures at once exactly as one by one, and one by one when one is not a whole picture', () => {
    const pictures = [
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2"><g data-mml-node="mi"><path d="M0 0L1 1" onload="x()"/></g></svg>',
      '<svg xmlns="http://www.w3.org/2000/svg"><a href="javascript:x"><text>a &lt; b</text></a><script>alert(1)</script></svg>',
      '<svg xmlns="http://www.w3.org/2000/svg" style="vertical-align: -0.5ex"><rect width="1" height="1"/></svg>',
    ];
    const oneByOne = pictures.map(cleanSvg);
    expect(cleanSvgs(pictures)).toEqual(oneByOne);
    expect(oneByOne.join('')).not.toMatch(/onload|javascript|script/);
    // An unclosed element would swallow the pictures after it in one pass.
    const swallowing = ['<svg><title><textarea></svg>', pictures[0], '<svg></svg><svg></svg>'];
    expect(cleanSvgs(swallowing)).toEqual(swallowing.map(cleanSvg));
  });
});

describe('export notice', () => {
  it.each([
    [[], [], 'Saved'],
    [[{ kind: 'formula', source: 'x^' }], [], 'Saved (not drawn, shown as source: formula "x^")'],
    [[], ['/image.png', 'a b.png'], 'Saved (pictures left out: "/image.png", "a b.png")'],
    [[{ kind: 'diagram', source: 'graph\nTD' }], ['a.png'], 'Saved (not drawn, shown as source: diagram "graph"; pictures left out: "a.png")'],
    [[], ['1', '2', '3', '4', '5', '6', '7', 'x'.repeat(70)], 'Saved (pictures left out: "1", "2", "3", "4", "5" and 3 more)'],
    [[], ['x'.repeat(70)], `Saved (pictures left out: "${'x'.repeat(60)}…")`],
  ] as const)('%j %j', (failed, pictures, text) => {
    expect(exportNotice('Saved', failed, pictures)).toBe(text);
  });
});

describe('what an export may draw, loaded ahead', () => {
  it.each([
    ['Inline $x^2$ formula.', true, false],
    ['$$\n\\frac12\n$$', true, false],
    ['Prices $5 and $10, and a lone $ sign.', false, false],
    ['```mermaid\ngraph TD; A-->B\n```', false, true],
    ['- item\n\n  ~~~~ Mermaid\n  graph TD; A-->B\n  ~~~~', false, true],
    ['> ```mermaid\n> graph TD; A-->B\n> ```', false, true],
    ['Text naming mermaid in ```mermaid``` code.', false, false],
  ])('%j', (markdown, formulas, diagrams) => {
    expect(mayDraw(markdown)).toEqual({ formulas, diagrams });
  });
});
