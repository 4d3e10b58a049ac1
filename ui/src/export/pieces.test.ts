import { describe, expect, it, vi } from 'vitest';
import { setBridge } from '../bridge';
import { FakeBridge } from '../bridge.fake';

// The real MathJax draws; the test counts what it was asked to draw.
const drawn: string[] = [];
vi.mock('../editor/math/texToSvg', async (importOriginal) => {
  const real = await importOriginal<typeof import('../editor/math/texToSvg')>();
  return {
    ...real,
    newTexDrawing: () => {
      const draw = real.newTexDrawing();
      return (tex: string, display: boolean) => {
        drawn.push(tex);
        return draw(tex, display);
      };
    },
  };
});

// The diagram library needs a laid-out page; a stand-in draws a picture naming its source.
const diagrams: string[] = [];
vi.mock('../editor/code/mermaid', () => ({
  diagramSvgText: async (source: string) => {
    diagrams.push(source);
    if (source.includes('broken')) throw new Error('Parse error');
    const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    svg.textContent = source;
    return { svg: new XMLSerializer().serializeToString(svg), kept: false };
  },
  prepareDiagramDrawing: () => {},
}));

const { collectDiagrams, collectFormulas } = await import('./pieces');

describe('diagrams kept across exports', () => {
  it('draws only new, edited or failed diagrams in the next export', async () => {
    // The native side lists a document's diagrams; here the document is that list.
    setBridge(new FakeBridge().on('list_diagrams', (args) => String((args as { markdown: string }).markdown).split('\n\n')));
    const doc = (second: string) => `graph TD; A-->B\n\n${second}\n\nbroken`;
    const first = await collectDiagrams(doc('graph TD; B-->C'));
    expect(Object.keys(first.map)).toEqual(['graph TD; A-->B', 'graph TD; B-->C']);
    expect(first.failed).toEqual([{ kind: 'diagram', source: 'broken' }]);
    const again = await collectDiagrams(doc('graph TD; B-->C'));
    expect(again).toEqual(first);
    const edited = await collectDiagrams(doc('graph TD; B-->D'));
    expect(edited.map['graph TD; B-->D']).toContain('B--&gt;D');
    expect(diagrams).toEqual(['graph TD; A-->B', 'graph TD; B-->C', 'broken', 'broken', 'graph TD; B-->D', 'broken']);
  });

  it('stops drawing once the export is cancelled', async () => {
    setBridge(new FakeBridge().on('list_diagrams', () => ['graph LR; X-->Y', 'graph LR; Y-->Z']));
    diagrams.length = 0;
    let cancelled = false;
    const pieces = collectDiagrams('cancelled', {
      gentle: () => true,
      stopped: () => {
        const was = cancelled;
        cancelled = true;
        return was;
      },
    });
    expect(Object.keys((await pieces).map)).toEqual(['graph LR; X-->Y']);
    expect(diagrams).toEqual(['graph LR; X-->Y']);
  });
});

describe('formulas kept across exports', () => {
  it('draws only new or edited formulas in the next export, with the same pictures', async () => {
    let formulas = [
      { display: false, tex: 'x^2' },
      { display: true, tex: '\\frac{1}{2}' },
    ];
    setBridge(new FakeBridge().on('list_math', () => formulas));
    const first = await collectFormulas('doc 1');
    expect(Object.keys(first.map)).toEqual(['i:x^2', 'd:\\frac{1}{2}']);
    expect(drawn).toEqual(['x^2', '\\frac{1}{2}']);

    // The display formula edited; the same inline one shown as a display one is another piece.
    formulas = [
      { display: false, tex: 'x^2' },
      { display: true, tex: '\\frac{1}{3}' },
      { display: true, tex: 'x^2' },
      { display: false, tex: '\\frac{1}{' },
    ];
    const second = await collectFormulas('doc 2');
    expect(drawn).toEqual(['x^2', '\\frac{1}{2}', '\\frac{1}{3}', 'x^2', '\\frac{1}{']);
    expect(second.map['i:x^2']).toBe(first.map['i:x^2']);
    expect(Object.keys(second.map)).toEqual(['i:x^2', 'd:\\frac{1}{3}', 'd:x^2']);
    expect(second.failed).toEqual([{ kind: 'formula', source: '\\frac{1}{' }]);
  });

  it("draws each document from a clean TeX state, its own definitions in force in its order", async () => {
    const docs: Record<string, Array<{ display: boolean; tex: string }>> = {};
    setBridge(new FakeBridge().on('list_math', (args) => docs[(args as { markdown: string }).markdown]));
    const inline = (tex: string) => ({ display: false, tex });
    const define = { display: true, tex: '\\newcommand{\\foo}{X}' };
    docs.b = [inline('\\foo')];
    docs.a = [inline('y'), define, inline('\\foo')];
    docs.edited = [inline('y'), define, inline('z'), inline('\\foo')];

    const undefinedFoo = (await collectFormulas('b')).map['i:\\foo'];
    drawn.length = 0;
    const a = await collectFormulas('a');
    expect(a.map['i:\\foo']).not.toBe(undefinedFoo);
    expect(drawn).toEqual(['y', define.tex, '\\foo']);

    // B after A: the picture of \\foo kept from A is not B's, nor does A's macro reach B's drawing.
    drawn.length = 0;
    expect((await collectFormulas('b')).map['i:\\foo']).toBe(undefinedFoo);
    expect(drawn).toEqual([]);

    // A edited before its \\foo: \\foo is drawn again, after the definition it needs.
    const edited = await collectFormulas('edited');
    expect(drawn).toEqual([define.tex, 'z', '\\foo']);
    expect(edited.map['i:\\foo']).toBe(a.map['i:\\foo']);
    expect(edited.failed).toEqual([]);
  });
});
