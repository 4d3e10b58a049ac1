import { describe, expect, it } from 'vitest';
import { parserCtx, serializerCtx } from '@milkdown/kit/core';
import { replaceAll } from '@milkdown/kit/utils';
import { createEditor, editorView } from '../editor';
import { parseBody, sliceMarkdown } from './largeDocuments';
import { withHeadingIds } from './slicedParse';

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
  it('cuts only before top-level headings, paragraphs and list items outside code, comments and raw HTML', () => {
    const slices = sliceMarkdown(TRICKY, 0, 1);
    expect(slices.join('')).toBe(TRICKY);
    expect(slices.map((s) => s.split('\n')[0])).toEqual(['# One', 'Paragraph.', '# Two', '# Three', '2. second', '# Four', '## Five', '### Six', '# Seven', '# Eight']);
    const marked = '<?php\n\nnot a cut\n?>\n\n<![CDATA[\n\ninside\n]]>\n\nafter\n';
    expect(sliceMarkdown(marked, 0, 1).map((s) => s.split('\n')[0])).toEqual(['<?php', 'after']);
  });

  it('keeps small documents whole, cuts the first slice smaller, and cuts documents with definitions too', () => {
    expect(sliceMarkdown('# a\n\n# b\n')).toHaveLength(1);
    const withDefinition = `${TRICKY}\n[ref]: https://example.org\n`;
    expect(sliceMarkdown(withDefinition, 0, 1).length).toBeGreaterThan(1);
    const many = Array.from({ length: 100 }, (_, i) => `# H ${i}\n\n${'word '.repeat(20)}\n`).join('\n');
    const slices = sliceMarkdown(many, 0, 1000, 200);
    expect(slices[0].length).toBeLessThan(400);
    expect(slices[1].length).toBeGreaterThanOrEqual(1000);
  });

  it('parsing slice by slice gives the same document as parsing whole', async () => {
    const root = document.createElement('div');
    const editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
    const big = Array.from({ length: 40 }, (_, i) => TRICKY.replace(/One/g, `One ${i}`)).join('\n');
    // Links and footnotes used in one slice and defined in others, before and after, and look-alikes in code that define nothing.
    const defined = [
      'See [the start][later], [Case], [code] and a note[^n], then [Two',
      'Words] over two lines.',
      '',
      big,
      'A pattern, not a footnote: [^a-z] and [^0-9]+ in text.',
      '',
      '```',
      '[code]: https://code.example',
      '```',
      '',
      '> [case]: https://quoted.example "In a quote"',
      '',
      '- item',
      '',
      '  [later]: <https://later.example/a b> \'Title\'',
      '',
      'Text that a definition cannot interrupt:',
      '[code]: https://not.example',
      '',
      '[later]: https://second.example',
      '',
      '[^n]: The note.',
      '',
      '[two  words]: https://two.example',
      '',
      'Again [later] and [code] and [^n].',
      '',
    ].join('\n');
    for (const text of [TRICKY, big, defined]) {
      const whole = withHeadingIds(editor.ctx, editor.ctx.get(parserCtx)(text));
      const sliced = parseBody(editor.ctx, text, 0, 200);
      expect(sliced.eq(whole)).toBe(true);
      expect(editor.ctx.get(serializerCtx)(sliced)).toBe(editor.ctx.get(serializerCtx)(whole));
    }
    const links: string[] = [];
    parseBody(editor.ctx, defined, 0, 200).descendants((node) => {
      for (const mark of node.marks) if (mark.type.name === 'link' && node.isText) links.push(`${node.text} ${mark.attrs.href}`);
    });
    expect(links).toEqual([
      'the start https://later.example/a b',
      'Case https://quoted.example',
      'Two https://two.example',
      'Words https://two.example',
      // A paragraph's URL, linked as any; its "[code]" stays text.
      'https://not.example https://not.example',
      'later https://later.example/a b',
    ]);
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
