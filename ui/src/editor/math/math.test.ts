import { describe, expect, it, vi } from 'vitest';
import { Editor, editorViewCtx, parserCtx, rootCtx, serializerCtx } from '@milkdown/kit/core';
import { commonmark } from '@milkdown/kit/preset/commonmark';
import { gfm } from '@milkdown/kit/preset/gfm';
import type { Node as ProseNode } from '@milkdown/kit/prose/model';
import { loadKatex, mathPlugins, renderFormula } from './math';
import tableText from '../../../../tests/fixtures/dollar-math.json?raw';

interface Case {
  markdown: string;
  formulas: Array<['i' | 'd', string]>;
}
const table = JSON.parse(tableText) as { cases: Case[] };

async function makeEditor() {
  const root = document.createElement('div');
  const editor = Editor.make()
    .config((ctx) => ctx.set(rootCtx, root))
    .use(commonmark)
    .use(gfm)
    .use(mathPlugins);
  await editor.create();
  const parse = (text: string) => editor.ctx.get(parserCtx)(text);
  const serialize = (doc: ProseNode) => editor.ctx.get(serializerCtx)(doc);
  return { editor, parse, serialize, view: editor.ctx.get(editorViewCtx) };
}

/** Text and trimmed formulas in order: what a reader sees. */
function reading(doc: ProseNode): string[] {
  const parts: string[] = [];
  doc.descendants((node) => {
    if (node.isText) parts.push(`t:${node.text}`);
    if (node.type.name.startsWith('math_')) parts.push(`f:${(node.attrs.value as string).trim()}`);
  });
  return parts;
}

function formulasOf(doc: ProseNode): Array<[string, string]> {
  const found: Array<[string, string]> = [];
  doc.descendants((node) => {
    if (node.type.name === 'math_inline') found.push([node.attrs.display ? 'd' : 'i', (node.attrs.value as string).trim()]);
    if (node.type.name === 'math_block') found.push(['d', (node.attrs.value as string).trim()]);
  });
  return found;
}

describe('dollar math', () => {
  it('finds the formulas of the shared table (the export parser reads the same table)', async () => {
    const { parse } = await makeEditor();
    for (const c of table.cases) expect([c.markdown, formulasOf(parse(c.markdown))]).toEqual([c.markdown, c.formulas]);
  });

  it('writes unedited text back as it was', async () => {
    const { parse, serialize } = await makeEditor();
    const same = [
      'It costs $5.',
      'Prices $5 and $10 today.',
      'a $ b $ c',
      '$x$5 is not a formula',
      'Pay 5$ or $',
      '$a\\$b$ keeps its backslash, and \\frac stays in $\\frac{1}{2}$',
      'a $$x$$ b',
      '$$\nx_1\n$$',
    ];
    for (const text of same) expect(serialize(parse(text)).trim()).toBe(text);
  });

  it('keeps the meaning of text that would otherwise read as a formula', async () => {
    const { parse, serialize, editor } = await makeEditor();
    const schema = editor.ctx.get(editorViewCtx).state.schema;
    const p = (...content: ProseNode[]) => schema.nodes.doc.create(null, schema.nodes.paragraph.create(null, content));
    const t = (text: string) => schema.text(text);
    const f = (value: string) => schema.nodes.math_inline.create({ value });
    const docs = [
      p(t('$x$ as text')),
      p(t('a$'), f('x')),
      p(f('x'), t('5 apples')),
      p(t('back\\'), f('x')),
      p(t('back\\$x$')),
      p(t('$$x$$')),
      p(t('price $5 and'), f('y')),
      p(f(' padded ')),
      p(t('two $a and b$ here')),
    ];
    for (const doc of docs) {
      const written = serialize(doc);
      expect([written, reading(parse(written))]).toEqual([written, reading(doc)]);
    }
  });

  it('writes display blocks that read back whole', async () => {
    const { parse, serialize, editor } = await makeEditor();
    const schema = editor.ctx.get(editorViewCtx).state.schema;
    for (const value of ['a\n\nb', '- x\n# y\n= z', '', 'x']) {
      const doc = schema.nodes.doc.create(null, schema.nodes.math_block.create({ value }));
      const back = parse(serialize(doc));
      expect(back.childCount).toBe(1);
      expect(back.firstChild?.type.name).toBe('math_block');
    }
  });
});

describe('formula rendering', () => {
  it('shows a placeholder when blank and the source with the error when KaTeX cannot parse it', async () => {
    await loadKatex();
    const el = document.createElement('span');
    renderFormula(el, '  ', false);
    expect(el.textContent).toBe('formula');
    renderFormula(el, '', true);
    expect(el.querySelector('.math-empty')?.textContent).toBe('Formula (LaTeX)');
    renderFormula(el, '\\frac{1}{', false);
    expect(el.textContent).toContain('\\frac{1}{');
    renderFormula(el, 'x^2', false);
    expect(el.querySelector('.katex')).not.toBeNull();
  });

  it('shows the source until KaTeX has loaded, then draws the formula in its place', async () => {
    vi.resetModules();
    const fresh = await import('./math');
    const el = document.createElement('span');
    fresh.renderFormula(el, 'x^2', false);
    expect(el.querySelector('.math-pending')?.textContent).toBe('x^2');
    await fresh.loadKatex();
    await Promise.resolve();
    expect(el.querySelector('.katex')).not.toBeNull();
    expect(el.querySelector('.math-pending')).toBeNull();
  });
});
