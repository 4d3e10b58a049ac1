import { beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { createEditor } from '../editor';
import { fastReader, parseSourced, remarkReader } from './blockSource';
import { markdownTree, type TreeNode } from './markdownTree';
import { mathPlugins } from '../math/math';
import { alertBlockquote } from '../editing/alerts';

let editor: Editor;

beforeAll(async () => {
  const root = document.createElement('div');
  editor = await createEditor({
    root,
    onChange: () => {},
    onUpload: async () => '',
    uploadImages: async () => [],
    resolveImageUrl: (s) => s,
    plugins: { alerts: alertBlockquote, math: mathPlugins },
  });
});

/** The editor document and block ranges from remark's reading and from the fast one. */
function both(text: string) {
  const old = parseSourced(editor.ctx, text, 0, remarkReader);
  const fast = parseSourced(editor.ctx, text, 0, fastReader);
  const ranges = (p: typeof old) => p.blocks?.map((b) => [b.from, b.to, b.nodes.length]) ?? null;
  return {
    old: { doc: old.doc.toJSON(), ranges: ranges(old), definitions: old.definitions.join('\n') },
    fast: { doc: fast.doc.toJSON(), ranges: ranges(fast), definitions: fast.definitions.join('\n') },
  };
}

// Each case names what could read differently; the fast reading must give the same document.
const CASES: Array<[string, string]> = [
  ['paragraphs, soft and hard breaks', 'one\ntwo  \nthree\\\nfour \nfive\t\nsix\n\n\n\nseven   \n'],
  ['emphasis markers and nesting', '*a* _b_ **c** __d__ ***e*** *a **b** c* foo_bar_ 5*6*7 **unclosed\n'],
  ['escapes and entities', '\\*not\\* &amp; &copy; &#35; &#x41; &nbsp;x &bogus; \\\\ \\$5\n'],
  ['inline code', '`a` `` b ` c `` `  ` ` x ` `\nline\n` `a\nb` `\tt\t`\n'],
  ['links and images', '[a](http://x "t") [b](<y z>) ![alt *em* `c`](i.png \'tt\') <http://auto.link> <me@mail.org> [e]() [j](javascript:alert(1))\n'],
  ['reference links', '[one][r] [R] [two][] ![img][r]\n\n[r]: /url "Title"\n[unused]: /u\n'],
  ['autolink literals', 'see www.example.com, http://a.b/c?d=e). and mail x.y@z.org or https://x.org/a_(b)_c.\n'],
  ['headings', '# One #\n## Two ##   \n###### six\n####### seven\n#no\nSetext\n===\nOther\nline\n---\n'],
  ['code blocks', '```js  title="x" \nlet a = 1;\n```\n\n    indented\n\n    more\n\n~~~\n```\nin\n~~~~\n\n``` a&amp;b\\*\nz\n```\n'],
  ['unclosed fence at the end', 'text\n\n```py\nopen\n\n'],
  ['thematic breaks', '***\n- - -\n___\n'],
  ['block quotes', '> a\n> b\n>\n> > nested\n\n> lazy\ncontinued\n'],
  ['lists tight and spread', '- a\n- b\n\n1. x\n2. y\n\n   inner\n3. z\n\n- p\n\n- q\n\n7) seven\n8) eight\n\n* star\n+ plus\n'],
  ['nested lists', '- a\n  - b\n    - c\n\n  d\n- e\n  1. f\n  2. g\n'],
  ['task lists', '- [ ] open\n- [x] done\n- [X] Done\n- [ ]\n- [] no\n- [x]\tTab\n1. [x] ordered\n- [x] [link](u)\n'],
  ['tables', '| a | b | c |\n|:--|:-:|--:|\n| 1 | `|` | 3 |\n| x \\| y |\n\nh1 | h2\n-- | --\nv1 | v2 | extra\n'],
  ['tables of even rows', '| a | b |\n|:--|--:|\n| `x` | y \\| z |\n|1|2|\n\nno | lead\n---|---\n*e* | [l](u)\n'],
  ['strikethrough', '~one~ ~~two~~ ~~~three~~~ ~a~~ ~~b~ x~y~z ~/path\n'],
  ['html blocks and inline', '<div>\n*not md*\n</div>\n\n<!-- comment\n\n-->\n\ntext <span class="x">in</span> <br/> more\n\n<details>\n<summary>S</summary>\n\nbody\n\n</details>\n'],
  ['dollar math', 'Prices $5 and $10. $x^2$ and $$a+b$$ and $ no$ $no $ $$ and $$$$ $a$1 \\$x$ $a\\$b$\n\n$$\nE = mc^2\n$$\n\n$$x$$\n'],
  ['alerts', '> [!NOTE]\n> Body\n\n> [!warning] Title\n> more\n'],
  ['lone images become blocks', '![a](b.png)\n\ntext ![c](d.png)\n'],
  ['front matter lookalike and indentation', '   para\n\n  - item\n\n\tcode tab\n'],
  ['inline html and titles over lines', 'a <img\n     alt="x"> b [l](u "t\n     x") <span\n  c="1">s</span>\n\n- a <img\n       alt="y">\n'],
  ['html in list and quote', '- <b>x</b>\n\n- <div>\n  y\n  </div>\n\n> <p>q</p>\n'],
  // A fence or raw HTML left open in a list item ends with the item: the blank lines before that end are in it.
  ['fence open in an item, the next item closes it', '- a\n  ```\n  code\n- b\n\npara\n\n- c\n  ```\n  code\n\n- d\n\npara\n\n- e\n  ~~~\n  x\n\n\n- f\n'],
  ['fence open in a nested item, a quote in an item, an item in a quote', '- a\n  - b\n    ```\n    x\n\n  - c\n- d\n  1. e\n     ````\n     y\n\n- f\n\npara\n\n- a\n  > ```\n  > x\n\n- b\n\npara\n\n> - a\n>   ```\n>   x\n>\n> - b\n'],
  ['fence open in an item it opens, or empty, or before a blank with spaces', '- ```\n  x\n\n- b\n\npara\n\n* a\n  ```\n\n* b\n\npara\n\n- a\n  ```\n  x\n  \n- b\n'],
  ['fence open after a gap in its item, and before one between items', '- one\n\n  ```sh\n  - in code\n\n- ends\n- two\n  ```\n  - in code\n  ```\n- three\n\npara\n\n- a\n  ```\n  x\n\n- b\n\n- c\n'],
  ['fence open in an item at the end, no line end', '- a\n  ```js\n  code'],
  ['fences closed in items and quotes', '- a\n  ```\n  code\n\n  ```\n- b\n\n> ~~~\n> x\n> ~~~\n\n- c\n  ```\n  d\n  ```'],
  ['comment open in a nested item, closed by its item\'s text', '- a\n  - b\n    <!--\n    x\n\n  c\n- d\n\npara\n\n- a\n  <div>\n  c\n\n- b\n'],
  ['raw HTML closed in items', '- a\n  <!--\n  c\n  -->\n- b\n  <pre>\n\n  </pre>\n'],
  ['indented code in items', '- a\n\n      code\n\n- b\n\n      more\n'],
  ['empty document', ''],
  ['only blank lines', '\n\n\n'],
];

describe('markdownTree', () => {
  it.each(CASES)('%s reads to the same document', (_name, text) => {
    const { old, fast } = both(text);
    expect(fast.doc).toEqual(old.doc);
    expect(fast.ranges).toEqual(old.ranges);
    expect(fast.definitions).toEqual(old.definitions);
  });

  it('reads hostile runs of delimiters itself', () => {
    for (const text of ['$'.repeat(20000), 'a $b '.repeat(5000), '$$ x '.repeat(5000), '~'.repeat(20000) + 'x', '*a '.repeat(10000), '['.repeat(10000), '`'.repeat(5000) + 'x']) {
      expect(markdownTree(text)).not.toBeNull();
    }
  });

  it('reads tables of even rows itself and leaves uneven ones to remark', () => {
    expect(markdownTree('| a | b |\n|---|---|\n| 1 | 2 |\n')).not.toBeNull();
    expect(markdownTree('| a | b |\n|---|---|\n| 1 | 2 | 3 |\n')).toBeNull();
    expect(markdownTree('| a | b |\n|---|---|\n| 1 |\n')).toBeNull();
  });

  // Left open, raw HTML and fences end with their container or the text. remark's own reading puts
  // a line end too many into such HTML, and one too few into such a fence before a paragraph.
  it.each([
    ['- a\n  <!--\n  c\n- b\n', 'tight html:"<!--\\nc"'],
    ['- a\n  <!--\n  c\n\n- b\n', 'tight html:"<!--\\nc\\n"'],
    ['- a\n  <!--\n  c\n\n  d\n- b\n', 'tight html:"<!--\\nc\\n\\nd"'],
    ['- a\n  <!--\n  c\n\nafter\n', 'tight html:"<!--\\nc\\n"'],
    ['- a\n  <pre>\n  c\n\n- b\n', 'tight html:"<pre>\\nc\\n"'],
    ['> - a\n>   <!--\n>   c\n>\n> - b\n', 'tight html:"<!--\\nc\\n"'],
    ['- a\n  - b\n    <!--\n    c\n\n- d\n', 'tight tight html:"<!--\\nc\\n"'],
    ['- a\n  <!--\n  c\n\n> q\n', 'tight html:"<!--\\nc\\n"'],
    ['> <!--\n> c\n>\n- x\n', 'html:"<!--\\nc\\n" tight'],
    ['text\n\n<!--\nopen\n\nstill\n\n', 'html:"<!--\\nopen\\n\\nstill\\n"'],
    ['<!--\nc\n', 'html:"<!--\\nc"'],
    ['> <!--\n> c\n', 'html:"<!--\\nc"'],
    ['- a\n  ```\n  code\n\nafter\n', 'tight code:"code\\n"'],
    ['- a\n  ```\n  code\n\n  more\n\n\nafter\n', 'tight code:"code\\n\\nmore\\n\\n"'],
    ['> ```\n> c\n>\n\nafter\n', 'code:"c\\n"'],
    ['> - a\n>   ```\n>   x\n>\n>\nafter\n', 'tight code:"x\\n\\n"'],
    ['- a\n  ```\n  code\n', 'tight code:"code"'],
    ['- a\n  > ```\n  > c\n  >\n', 'tight code:"c\\n"'],
    ['- a\n  ```\n  x\n  ```\n\nafter\n', 'tight code:"x"'],
  ])('both read %j as CommonMark does', (text, expected) => {
    const found = (tree: TreeNode) => {
      const seen: string[] = [];
      const walk = (node: TreeNode) => {
        if (node.type === 'list') seen.push(node.spread || node.children!.some((item) => item.spread) ? 'loose' : 'tight');
        if (node.type === 'html' || node.type === 'code') seen.push(`${node.type}:${JSON.stringify(node.value)}`);
        node.children?.forEach(walk);
      };
      walk(tree);
      return seen.join(' ');
    };
    expect(found(markdownTree(text)!.tree)).toBe(expected);
    expect(found(remarkReader(editor.ctx, text).tree as TreeNode)).toBe(expected);
    const { old, fast } = both(text);
    expect(fast).toEqual(old);
  });

  it('leaves footnotes, carriage returns, byte-order marks, dotless hosts and deep nesting to remark', () => {
    expect(markdownTree('a[^1]\n\n[^1]: note\n')).toBeNull();
    expect(markdownTree('a\r\nb')).toBeNull();
    expect(markdownTree('\uFEFF# a\n')).toBeNull();
    expect(markdownTree('see http://localhost:8080/x\n')).toBeNull();
    expect(markdownTree(`${'>'.repeat(120)} deep\n`)).toBeNull();
    for (const text of [`${'>'.repeat(120)} deep\n`, '\uFEFF# a\n', 'see http://localhost:8080/x and\nhttp://a.org\n']) {
      const { old, fast } = both(text);
      expect(fast).toEqual(old);
    }
    const { old, fast } = both('a[^1]\n\n[^1]: note\n');
    expect(fast).toEqual(old);
  });
});
