import { describe, expect, it } from 'vitest';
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
