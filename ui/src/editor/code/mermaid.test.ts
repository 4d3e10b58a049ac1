import { describe, expect, it, vi } from 'vitest';

// The diagram library needs a laid-out page to draw; here it stands in with a
// drawing that names its source, so the test sees which sources were drawn.
const drawnSources: string[] = [];
vi.mock('./diagramFrameHost', () => ({
  drawDiagramSvg: async (_id: string, source: string) => {
    drawnSources.push(source);
    if (source.includes('broken')) throw new Error('Parse error');
    return `<svg xmlns="http://www.w3.org/2000/svg"><text>${source}</text></svg>`;
  },
}));

const { diagramSvgText, renderMermaid } = await import('./mermaid');

describe('diagrams kept by source', () => {
  it('reuses what the editor drew, draws an edited or failed diagram anew', async () => {
    expect((await renderMermaid('  graph TD; A-->B\n')).textContent).toBe('graph TD; A-->B');
    expect(await diagramSvgText('graph TD; A-->B')).toEqual({ svg: expect.stringContaining('<text>graph TD; A-->B</text>'), kept: true });
    expect(drawnSources).toEqual(['graph TD; A-->B']);

    // Edited: another source, drawn; then kept for the next export.
    expect(await diagramSvgText('graph TD; A-->C')).toEqual({ svg: expect.stringContaining('<text>graph TD; A-->C</text>'), kept: false });
    expect((await diagramSvgText('graph TD; A-->C')).kept).toBe(true);
    expect(drawnSources).toEqual(['graph TD; A-->B', 'graph TD; A-->C']);

    // A failure is not kept: the next call tries again.
    await expect(diagramSvgText('broken')).rejects.toThrow('Parse error');
    await expect(diagramSvgText('broken')).rejects.toThrow('Parse error');
    expect(drawnSources.filter((s) => s === 'broken')).toHaveLength(2);
  });

  it('forgets the oldest drawings past its bound', async () => {
    drawnSources.length = 0;
    for (let i = 0; i < 201; i++) await diagramSvgText(`graph LR; n${i}`);
    await diagramSvgText('graph LR; n200');
    await diagramSvgText('graph LR; n0');
    expect(drawnSources.length).toBe(202);
    expect(drawnSources.at(-1)).toBe('graph LR; n0');
  });
});
