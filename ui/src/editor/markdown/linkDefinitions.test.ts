import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { markdownCorpus } from '../../../../bench/markdownCorpus.mjs';
import { collectDefinitions, collectDefinitionsInTurns } from './linkDefinitions';
import { editorMarkdownIt } from './markdownTree';

/** The labels the parser itself defines when it reads the whole text. */
function parserLabels(text: string): string[] {
  const env: { references?: Record<string, { href: string; title: string }> } = {};
  editorMarkdownIt().parse(text, env);
  return Object.keys(env.references ?? {}).sort();
}

const CASES: Array<[string, string]> = [
  ['plain, with titles on the same and the next line', '[a]: /a\n[b]: /b "B"\n[c]: /c\n  "C over\n  lines"\n\ntext'],
  ['inside fenced and indented code: none', '```\n[a]: /a\n```\n\n~~~~\n```\n[b]: /b\n~~~~\n\n    [c]: /c\n'],
  ['cannot interrupt a paragraph, lazily continued or not', 'text\n[a]: /a\n\n> quote\n[b]: /b\n\n- item\n  [c]: /c\n'],
  ['after headings, rules and fences', '# H\n[a]: /a\n\nSetext\n===\n[b]: /b\n\n***\n[c]: /c\n\n```\n```\n[d]: /d\n'],
  ['in quotes and list items', '> [a]: /a\n\n- [b]: /b\n\n1. item\n\n   [c]: /c\n\n- item\n\n      [d]: /d (code)\n\n> > [e]: /e\n'],
  ['a list or quote may interrupt a paragraph', 'text\n- [a]: /a\n\ntext\n> [b]: /b\n'],
  ['in HTML blocks: none', '<div>\n[a]: /a\n</div>\n\n<!--\n\n[b]: /b\n-->\n\n<?x\n\n[c]: /c\n?>\n\n<pre>\n\n[d]: /d\n</pre>\n\n[e]: /e\n'],
  ['the first of a label counts, case and blanks folded', '[Foo  Bar]: /first\n\n[foo bar]: /second\n'],
  ['look-alikes that are not definitions', '[a]:\n\n[b] : /b\n\n[]: /c\n\n[d]: /d "unclosed\n\n[e]: <a b> trailing\n'],
  ['a label over two lines', '[long\nlabel]: /long\n'],
];

describe('collectDefinitions', () => {
  it.each(CASES)('finds what the parser finds: %s', (_name, text) => {
    expect(Object.keys(collectDefinitions(text)?.references ?? {}).sort()).toEqual(parserLabels(text));
  });

  it('keeps what each definition says, and gives remark the same links and footnote labels', () => {
    const found = collectDefinitions('[Foo  Bar]: </a b&amp;c> "T \\"q\\""\n\n[foo bar]: /second\n\n[^note]: Text.\n')!;
    expect(found.references).toEqual({ 'FOO BAR': { href: '/a b&c', title: 'T "q"' } });
    const again = collectDefinitions(found.text)!;
    expect(again.references).toEqual(found.references);
    expect(found.text).toContain('[^note]: ');
  });

  it('finds the same when read in turns, across runs of lines cut anywhere', async () => {
    const text = Array.from({ length: 400 }, (_, i) => CASES[i % CASES.length][1].replace(/\[([a-e])\]:/g, `[$1${i}]:`)).join('\n\n');
    let turns = 0;
    const inTurns = await collectDefinitionsInTurns(text, async () => {
      turns++;
    });
    expect(turns).toBeGreaterThan(1);
    expect(inTurns).toEqual(collectDefinitions(text));
  });

  it('costs one search for a text without definitions', () => {
    expect(collectDefinitions('# Title\n\nNo definition [here] at all.\n')).toBeNull();
    expect(collectDefinitions('```\n[a]: /a\n```\n')).toBeNull();
  });
});

/** Hostile layouts for the walk's jumps: each passes over lines it must not miss. */
const JUMPS: Array<[string, string]> = [
  ['definitions after plain lines and empty ones', 'text\ntext\n\n\n[a]: /a\nmore\n[b]: /b\n\nplain\n\n[c]: /c\n'],
  ['headings end a paragraph, look-alikes do not', '# H\n[a]: /a\ntext\n## H\n[b]: /b\ntext\n#tag\n[c]: /c\n\n####### seven\n[d]: /d\n\n#\n[e]: /e\ntext\n###### six\ntext\n[f]: /f\n'],
  ['a paragraph lazily continued by a bracket line', 'text\n[a]: /a\n\n\ntext\n\n[b]: /b\n'],
  ['setext underlines and tabs', 'Title\n===\n[a]: /a\n\nTitle\n---\n[b]: /b\n\n\t[c]: /c\n\n  \t[d]: /d\n \n[e]: /e\n'],
  ['fences that close, or do not, and look-alikes inside', '```js\n[a]: /a\n``` not a close\n   ```\n[b]: /b\n\n~~~\n> ~~~\n[c]: /c\n\n````\n```\n[d]: /d\n````\n[e]: /e\n'],
  ['a fence in a list item ends with the item', '- item\n  ```\n  [a]: /a\ntext at the margin\n\n[b]: /b\n\n- item\n  ```\n\n  [c]: /c\n  ```\n[d]: /d\n'],
  ['a fence in a quote ends with the quote', '> ```\n> [a]: /a\n\n[b]: /b\n\n> ```\n[c]: /c\n'],
  ['lists: blank lines, plain lines, indented code', '- item\n\n\n  [a]: /a\n- item\ntext\n[b]: /b\n\n1. x\n\n       [c]: /c\n\n   [d]: /d\n\nafter\n\n[e]: /e\n'],
  ['raw HTML ends mid-line, or never', '<!-- x\n[a]: /a\nend --> [b]: /b\n[c]: /c\n\n<script>\n\n[d]: /d\n</SCRIPT>\n\n[e]: /e\n\n<?\n[f]: /f\n'],
  ['HTML blocks end with a blank line, quoted or not', '<div>\n[a]: /a\n>\n[b]: /b\n\n> <div>\n> [c]: /c\n>\n> [d]: /d\n\n<div>\n \t\n[e]: /e\n'],
  ['quotes, lazy and nested', '> text\n[a]: /a\n\n> > x\n>\n> [b]: /b\n\n>\n[c]: /c\n'],
  ['footnotes and a run of definitions with titles', '[^n]: Note\n[a]: /a\n\n[^m]:\n[b]: /b\n  "B"\n[c]:\n  /c\n\n[d]: /d "unclosed\nstill\n\n[e]: /e\n'],
  ['items like the last, and items that are not', '* a\n* b\n  * c\n  * d\n* [a]: /a\n* e\n\n   * f\n* <div>\n[b]: /b\n\n* g\n*  h\n* # i\n[c]: /c\n\n1. x\n   * y\n   * [d]: /d\n\n100. x\n     * y\n   * z\n     [e]: /e\n'],
  ['no end of line at the end, and CR left in', 'text\r\n[a]: /a\r\n\r\n[b]: /b\r\n\n[c]: /c'],
];

/** Lines that the random texts are made of: every kind of line the walk tells apart. */
const LINES = [
  '', '', '', 'text', 'More text with [a] link.', '  indented text', '    code', '\tcode', '# Heading', '#', '#tag', '####### seven', 'Underline', '===', '---', '***',
  '- item', '* item', '1. item', '2) item', '-', '  - nested', '     deep', '> quote', '> > deeper', '>', '```', '```js', '~~~', '  ```', '> ```',
  '* a', '  * b', '   * c', '- [x]: /x', '10. ten', '<div>', '</div>', '<!--', '-->', '<script>', '</script>', '<?php', '?>', '<!DOCTYPE x>', '<![CDATA[', ']]>', '[a]: /a', '[b]: /b "B"',
  '  [c]: /c', '- [d]: /d', '> [e]: /e', '[^f]: note', '[g]:', '  /g', '[h', 'i]: /h', '"title"', '| a | b |', '\t', ' ',
];

/** A small seeded generator: the same texts on every run. */
function random(seed: number): () => number {
  let state = seed;
  return () => ((state = (state * 1103515245 + 12345) >>> 0) / 2 ** 32);
}

describe('the walk with jumps', () => {
  it.each(JUMPS)('finds what the walk over every line finds: %s', (_name, text) => {
    expect(collectDefinitions(text)).toEqual(collectDefinitions(text, false));
  });

  it('finds what the walk over every line finds in random texts', () => {
    const next = random(27);
    for (let i = 0; i < 3000; i++) {
      const lines = Array.from({ length: 1 + Math.floor(next() * 30) }, () => LINES[Math.floor(next() * LINES.length)]);
      // Definitions are numbered apart, so which of a label counts shows too.
      const text = lines.map((line, n) => line.replace(/^(.*?\[)([a-i])(\]:)/, `$1$2${n % 3}$3`)).join('\n');
      expect(collectDefinitions(text), text).toEqual(collectDefinitions(text, false));
    }
  });

  it('finds what the walk over every line finds in real Markdown, each file and all of them joined', () => {
    const texts = markdownCorpus(resolve(__dirname, '../../../..'), { maxBytes: 2 * 1024 * 1024 }).map((path: string) => readFileSync(path, 'utf8'));
    expect(texts.length).toBeGreaterThan(50);
    for (const text of texts) expect(collectDefinitions(text)).toEqual(collectDefinitions(text, false));
    const joined = texts.join('\n\n');
    const found = collectDefinitions(joined);
    expect(Object.keys(found?.references ?? {}).length).toBeGreaterThan(100);
    expect(found).toEqual(collectDefinitions(joined, false));
  });
});
