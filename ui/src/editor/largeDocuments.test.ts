import { describe, expect, it } from 'vitest';
import { parserCtx, serializerCtx } from '@milkdown/kit/core';
import { replaceAll } from '@milkdown/kit/utils';
import { createEditor, editorView } from './editor';
import { parseBody, sliceMarkdown, withHeadingIds } from './largeDocuments';

const TRICKY = [
  '# One',
  '',
  'Paragraph.',
  '',
  '```md',
  '# not a heading inside code',
  '',
  '# still code',
  '```',
  '',
  '# Two',
  '',
  '<!--',
  '',
  '# inside a comment',
  '-->',
  '',
  '# Three',
  '',
  '1. first',
  '2. second',
  '',
  '# Four',
  '',
  '<pre>',
  '',
  '# inside pre',
  '</pre>',
  '',
  '## Five',
  '- item',
  '',
  '  continued',
  '',
  '### Six',
  '',
  '~~~~',
  '```',
  '',
  '# in tildes',
  '~~~~',
  '',
  '#hashtag is a paragraph',
  '',
  '# Seven',
  '',
  '> quote',
  '',
  '# Eight',
  'end',
  '',
].join('\n');

describe('sliceMarkdown', () => {
  it('cuts only before top-level headings outside code, comments and raw HTML', () => {
    const slices = sliceMarkdown(TRICKY, 0, 1);
    expect(slices.join('')).toBe(TRICKY);
    expect(slices.map((s) => s.split('\n')[0])).toEqual(['# One', '# Two', '# Three', '# Four', '## Five', '### Six', '# Seven', '# Eight']);
  });

  it('keeps small documents and documents with definitions whole', () => {
    expect(sliceMarkdown('# a\n\n# b\n')).toHaveLength(1);
    const withDefinition = `${TRICKY}\n[ref]: https://example.org\n`;
    expect(sliceMarkdown(withDefinition, 0, 1)).toEqual([withDefinition]);
    expect(sliceMarkdown(`${TRICKY}\n[^1]: note\n`, 0, 1)).toHaveLength(1);
  });

  it('parsing slice by slice gives the same document as parsing whole', async () => {
    const root = document.createElement('div');
    const editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
    const big = Array.from({ length: 40 }, (_, i) => TRICKY.replace(/One/g, `One ${i}`)).join('\n');
    for (const text of [TRICKY, big]) {
      const whole = withHeadingIds(editor.ctx, editor.ctx.get(parserCtx)(text));
      const sliced = parseBody(editor.ctx, text, 0, 200);
      expect(sliced.eq(whole)).toBe(true);
      expect(editor.ctx.get(serializerCtx)(sliced)).toBe(editor.ctx.get(serializerCtx)(whole));
    }
  });
});

describe('withHeadingIds', () => {
  it('gives the ids the heading-id plug-in gives, so loading needs no id transaction', async () => {
    const root = document.createElement('div');
    const editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
    const text = '# Intro\n\n## Intro\n\n#\n\n> # Intro\n\n- ## Nested Title\n\n# Other *em*\n';
    editor.action(replaceAll(text, true));
    const byPlugin = editorView(editor).state.doc;
    const ours = withHeadingIds(editor.ctx, editor.ctx.get(parserCtx)(text));
    expect(ours.eq(byPlugin)).toBe(true);
    const ids: string[] = [];
    ours.descendants((node) => {
      if (node.type.name === 'heading') ids.push(node.attrs.id);
    });
    expect(ids).toEqual(['intro', 'intro-#2', '', 'intro-#3', 'nested-title', 'other-em']);
  });
});
