import { describe, expect, it, vi } from 'vitest';

// The diagram library needs a laid-out page to draw; here it stands in with a
// drawing that names its source, so the test sees which sources were drawn.
const drawnSources: string[] = [];
vi.mock('mermaid', () => ({
  default: {
    initialize: () => {},
    render: async (_id: string, source: string) => {
      drawnSources.push(source);
      if (source.includes('broken')) throw new Error('Parse error');
      return { svg: `<svg xmlns="http://www.w3.org/2000/svg"><text>${source}</text></svg>` };
    },
  },
}));

const { diagramSvg, renderMermaid } = await import('./mermaid');

describe('diagrams kept by source', () => {
  it('reuses what the editor drew, draws an edited or failed diagram anew', async () => {
    expect((await renderMermaid('  graph TD; A-->B\n')).textContent).toBe('graph TD; A-->B');
    expect((await diagramSvg('graph TD; A-->B')).textContent).toBe('graph TD; A-->B');
    expect(drawnSources).toEqual(['graph TD; A-->B']);

    // Edited: another source, drawn; then kept for the next export.
    expect((await diagramSvg('graph TD; A-->C')).textContent).toBe('graph TD; A-->C');
    await diagramSvg('graph TD; A-->C');
    expect(drawnSources).toEqual(['graph TD; A-->B', 'graph TD; A-->C']);

    // A failure is not kept: the next call tries again.
    await expect(diagramSvg('broken')).rejects.toThrow('Parse error');
    await expect(diagramSvg('broken')).rejects.toThrow('Parse error');
    expect(drawnSources.filter((s) => s === 'broken')).toHaveLength(2);
  });

  it('forgets the oldest drawings past its bound', async () => {
    drawnSources.length = 0;
    for (let i = 0; i < 201; i++) await diagramSvg(`graph LR; n${i}`);
    await diagramSvg('graph LR; n200');
    await diagramSvg('graph LR; n0');
    expect(drawnSources.length).toBe(202);
    expect(drawnSources.at(-1)).toBe('graph LR; n0');
  });
});
