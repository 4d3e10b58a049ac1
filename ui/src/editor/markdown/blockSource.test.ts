import { beforeAll, describe, expect, it } from 'vitest';
import type { Editor } from '@milkdown/kit/core';
import { parserCtx, serializerCtx } from '@milkdown/kit/core';
import { Fragment, type Node as ProseNode } from '@milkdown/kit/prose/model';
import { createEditor, editorView } from '../editor';
import { replaceDocument } from '../large/largeDocuments';
import { blockSourceCtx } from './blockSource';

let editor: Editor;

beforeAll(async () => {
  const root = document.createElement('div');
  editor = await createEditor({ root, onChange: () => {}, onUpload: async () => '', uploadImages: async () => [], resolveImageUrl: (s) => s });
});

const view = () => editorView(editor);
const markdown = () => editor.ctx.get(serializerCtx)(view().state.doc);
const load = (text: string, plain = false) => editor.action(replaceDocument(text, true, plain));

/** Position just after the first occurrence of `needle` in the document's text. */
function after(needle: string): number {
  let found = -1;
  view().state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (node.isText && node.text!.includes(needle)) found = pos + node.text!.indexOf(needle) + needle.length;
    return true;
  });
  if (found < 0) throw new Error(`"${needle}" is not in the document`);
  return found;
}

const type = (text: string, at: number) => view().dispatch(view().state.tr.insertText(text, at));

/** Index of the top-level node holding `needle`. */
function blockOf(needle: string): { node: ProseNode; pos: number } {
  const at = after(needle);
  const $pos = view().state.doc.resolve(at);
  return { node: $pos.node(1), pos: $pos.before(1) };
}

// Every category of rewrite found on real files, each as the author wrote it.
const FIXTURES: Record<string, string> = {
  'reference links, used and unused definitions': 'See [the guide][guide] and [Guide] or [x][].\n\n[guide]: https://example.com/guide "Title"\n[x]: <https://example.com/x>\n[unused]: https://example.com/unused\n',
  'blank lines between and around blocks': '\n\nFirst.\n\n\n\nSecond.\n   \n\n# Heading\nText right under it.\n\n\n',
  'bullet markers': '* star\n* star\n\n+ plus\n+ plus\n\n- dash\n- dash\n',
  'escapes in URLs and text': '[link](https://example.com/a_b_c) and https://example.com/a\\_b\n\n\\*not emphasis\\* 1\\. not a list \\# not a heading \\_x\\_\n',
  'list indentation': '  * indented two\n  * items\n\n1. one\n    - four-space nested\n        - eight\n2. two\n\n3) paren\n4) list\n',
  'bare URLs and autolinks': 'Visit https://example.com/path?q=1 or www.example.com, <https://example.org>, mail@example.com.\n',
  'no trailing newline': '# Title\n\nLast line without a newline',
  'several trailing newlines': 'Text.\n\n\n',
  'alt text of a lone image': '![A cat on a mat](cat.png "The caption")\n\n![](empty-alt.png)\n',
  'formulas': 'Costs $50\\%$ of $x_1$.\n\n$$\n\\frac{a}{b} \\% 50\\%\n$$\n',
  'alerts': '> [!NOTE]\n> Useful information.\n\n> [!WARNING]\n> Careful.\n',
  'fence info strings': '```{r setup, include=FALSE}\nknitr::opts_chunk$set(echo = TRUE)\n```\n\n~~~ js title="a.js"\nlet a;\n~~~\n',
  'escaped task boxes': '- \\[ ] not a task\n- [ ] a task\n- [x] done\n',
  'entities': 'A&nbsp;B &copy; &#x41; &amp;\n',
  'raw HTML and comments': '<div align="center">\n  <img src="logo.png" width="100">\n</div>\n\n<!-- a comment -->\n\nInline <kbd>Ctrl</kbd>.\n',
  'tables': '| a | b |\n|---|:-:|\n| 1 | 2 |\n\nName | Value\n--- | ---\nx | y\n',
  'footnotes': 'Text[^1] and[^note].\n\n[^1]: First.\n[^note]: Second\n    continued.\n',
  'setext headings, indented code, hard breaks, underscores': 'Title\n=====\n\nSub\n---\n\n    indented code\n\nline one  \nline two\\\nline three\n\n__strong__ and _em_\n',
  'thematic breaks and quotes': '***\n\n> quoted\ncontinued lazily\n\n- - -\n',
  'empty document': '',
  'only blank lines': '\n\n\n',
  'byte-order mark': '\ufeff# Title\n',
  'unclosed fence at the end': 'Text.\n\n```js\nlet open = true;\n',
};

describe('an unedited document', () => {
  it.each(Object.entries(FIXTURES))('comes back byte for byte: %s', (_name, text) => {
    load(text);
    expect(markdown()).toBe(text);
  });
});

describe('an edited document', () => {
  // A load lays its text out as loaded; an edit is then written on from that layout. Written whole instead, it must read the same.
  it.each(Object.entries(FIXTURES).filter(([, text]) => text.trim() !== ''))('writes an edit on from the layout of the load as it writes it whole: %s', (_name, text) => {
    const textblocks: number[] = [];
    load(text);
    view().state.doc.descendants((node, pos) => {
      if (node.isTextblock && node.content.size > 0) textblocks.push(pos + 1);
      return !node.isTextblock;
    });
    const edits = [
      ...[textblocks[0], textblocks[textblocks.length - 1]].map((at) => () => type('Z', at)),
      // A paragraph put after the last block, as the editor does after a closing list or fence.
      () => view().dispatch(view().state.tr.insert(view().state.doc.content.size, view().state.schema.nodes.paragraph.create())),
      () => view().dispatch(view().state.tr.insert(view().state.doc.content.size, view().state.schema.nodes.paragraph.create(null, view().state.schema.text('New')))),
    ];
    for (const edit of edits) {
      load(text);
      edit();
      const onFromLoad = markdown();
      (editor.ctx.get(blockSourceCtx) as unknown as { layout: unknown }).layout = null;
      expect(onFromLoad).toBe(markdown());
    }
  });

  it('after a byte-order mark keeps the emphasis markers of the edited block', () => {
    load('\ufeff# Title\n\nSee `x`, it holds _either_ a record _or_ null.\n');
    type('Z', after('See'));
    expect(markdown()).toBe('\ufeff# Title\n\nSeeZ `x`, it holds _either_ a record _or_ null.\n');
    // Written anew (the serialiser's own text), the markers are still the author's.
    const doc = view().state.doc;
    expect(editor.ctx.get(serializerCtx)(doc.type.create(null, doc.content))).toBe('# Title\n\nSeeZ `x`, it holds _either_ a record _or_ null.\n');
  });

  it('rewrites only the edited text, in the author’s style', () => {
    const text = [
      '+ first item with [a ref][r] and \\*stars\\*',
      '+ second item',
      '    + nested with https://example.com/bare',
      '',
      '',
      'A paragraph [with][r] an\\_escape.',
      '',
      '[r]: https://example.com/r',
      '[unused]: https://example.com/u',
      '',
    ].join('\n');
    load(text);
    type('X', after('second'));
    expect(markdown()).toBe(text.replace('second item', 'secondX item'));
    type('Y', after('A paragraph'));
    expect(markdown()).toBe(text.replace('second item', 'secondX item').replace('A paragraph', 'A paragraphY'));
  });

  it('changes only the edited block when one character is typed', () => {
    const text = 'Intro *with* style_\n\n- [ ] task\n- \\[ ] literal\n\n| a | b |\n|---|---|\n| `x` | y |\n\n> [!NOTE]\n> Alert &nbsp; text.\n\n```{r setup, include=FALSE}\nx <- 1\n```\n';
    for (const [needle, inserted] of [['literal', 'literalZ'], ['Alert', 'AlertZ'], ['x <- 1', 'x <- 1Z'], ['y', 'yZ'], ['Intro', 'IntroZ']]) {
      load(text);
      type('Z', after(needle));
      expect(markdown()).toBe(text.replace(needle, inserted));
    }
  });

  // The author's form of a block where the serialiser writes another: [source, text at the edit, offset in it, edit].
  it.each([
    ['a setext heading, at its start', 'Pango\n=====\n\nText.\n', 'Pango', 0, 'Z'],
    ['a setext heading, inside', 'Pango\n=====\n\nText.\n', 'Pango', 2, 'Z'],
    ['a level 2 setext heading, at its end', 'Sub\n---\n\nText.\n', 'Sub', 3, 'Z'],
    ['a setext heading of two lines, its underline not grown', 'Two\nlines\n===\n', 'lines', 2, 'Z'],
    ['a level 2 setext heading of two lines, a paragraph right under', 'Two\nlines\n---\nText right under.\n', 'Two', 0, 'Z'],
    ['an indented setext heading, a character deleted', ' Title\n  ===  \n\nText.\n', 'Title', 0, ''],
    ['a setext heading in a list item', '- Item head\n  ===\n', 'Item head', 3, 'Z'],
    ['star bullets', '* one\n* two\n', 'two', 0, 'Z'],
    ['plus bullets', '+ one\n+ two\n', 'one', 3, 'Z'],
    ['an ordered list in parentheses from 3', '3) three\n4) four\n', 'four', 0, 'Z'],
    ['a tilde fence', '~~~ js\ncode\n~~~\n', 'code', 0, 'Z'],
    ['an indented code block', '    indented code\n    more\n', 'indented', 0, 'Z'],
    ['underscore strong and emphasis', '__strong__ and _em_\n', 'strong', 0, 'Z'],
    ['escapes', '\\*not emphasis\\* 1\\. not\n', 'not emphasis', 0, 'Z'],
    ['closing hashes of a heading', '# Title #\n\n## Sub ##\n', 'Sub', 3, 'Z'],
    ['a heading with two spaces after its hashes', '#  Spaced\n', 'Spaced', 0, 'Z'],
    ['hard breaks as two spaces and as a backslash', 'line one  \nline two\\\nline three\n', 'line two', 8, 'Z'],
    ['the line after a hard break', 'line one  \nline two\\\nline three\n', 'line three', 0, 'Z'],
    ['a lazy quote line', '> quoted\ncontinued lazily\n', 'continued', 0, 'Z'],
    ['an indented paragraph', '  indented para\n', 'indented', 0, 'Z'],
    // Re-indented whole, the list matched its blank lines to the wrong ones, those in the code.
    ['a loose list indented by four, with blank lines in its code', '1.  First\n    - a\n\n2.  Second\n3.  Third **bold**:\n    - b\n\n      ```\n      x\n\n      y\n      ```\n', 'bold', 2, 'Z'],
  ])('keeps the form of %s', (_name, text, needle, offset, typed) => {
    load(text);
    const at = after(needle) - needle.length + offset;
    view().dispatch(typed ? view().state.tr.insertText(typed, at) : view().state.tr.delete(at, at + 1));
    const i = text.indexOf(needle) + offset;
    expect(markdown()).toBe(text.slice(0, i) + typed + text.slice(typed ? i : i + 1));
  });

  // Edits whose re-application the author's text once refused: [case, document, text at the edit, offset in it, typed ('' deletes a character), saved text].
  it.each([
    ['a table without outer pipes, its first cell emptied', 'a | b\n--|--\n1 | 2\n', '1', 0, '', 'a | b\n--|--\n| | 2\n'],
    ['a table without outer pipes, its last cell emptied', 'a | b\n--|--\n1 | 2\n', '2', 0, '', 'a | b\n--|--\n1 | \n'],
    ['a table without outer pipes, the last header cell emptied', 'a | b\n--|--\n1 | 2\n', 'b', 0, '', 'a | |\n--|--\n1 | 2\n'],
    ['a padded table with alignments, a cell emptied', '| a   | b   |\n|:----|----:|\n| 1   | 2   |\n', '2', 0, '', '| a   | b   |\n|:----|----:|\n| 1   |    |\n'],
    ['a table with an escaped pipe in a code span, the next cell emptied', 'a | b\n--|--\n`x \\| y` | 2\n', '2', 0, '', 'a | b\n--|--\n`x \\| y` | \n'],
    ['a table with an escaped pipe, typing before it', 'a \\| c | b\n--|--\n1 | 2\n', 'a ', 2, 'Z', 'a Z\\| c | b\n--|--\n1 | 2\n'],
    ['a table in a quote, a cell emptied', '> a | b\n> --|--\n> 1 | 2\n', '1', 0, '', '> a | b\n> --|--\n> | | 2\n'],
    ['a table in a list item, a cell emptied', '- item\n\n  a | b\n  --|--\n  1 | 2\n', '2', 0, '', '- item\n\n  a | b\n  --|--\n  1 | \n'],
    ['a table in a list item after a definition, a cell emptied', '- item\n\n  [x]: /x\n\n  a | b\n  --|--\n  1 | 2\n- two [x]\n', '2', 0, '', '- item\n\n  [x]: /x\n\n  a | b\n  --|--\n  1 | \n- two [x]\n'],
    ['a table in a list item before a definition, a cell emptied', '- item [x]\n\n  a | b\n  --|--\n  1 | 2\n\n  [x]: /x\n', '1', 0, '', '- item [x]\n\n  a | b\n  --|--\n  | | 2\n\n  [x]: /x\n'],
    ['a bare address, typing after it', 'https://example.com is here\n', 'https://example.com', 19, 'Z', 'https://example.comZ is here\n'],
    ['a bare address, typing before it', 'https://example.com is here\n', 'https://example.com', 0, 'Z', 'Zhttps://example.com is here\n'],
    ['a bare address in an indented line', '  See\nhttps://example.com here\n', 'https://example.com', 19, 'Z', '  See\nhttps://example.comZ here\n'],
    ['a bare address, its last character deleted', 'https://example.com is here\n', 'https://example.com', 18, '', 'https://example.co is here\n'],
    ['a www. name, typing after it', 'Go to www.example.com now\n', 'www.example.com', 15, 'Z', 'Go to www.example.comZ now\n'],
    ['a bare e-mail address, typing after it', '- Mail mail@example.com now\n', 'mail@example.com', 16, 'Z', '- Mail mail@example.comZ now\n'],
    ['an address in angle brackets, typing after it', '<https://example.com> is here\n', 'https://example.com', 19, 'Z', '<https://example.com>Z is here\n'],
    ['a named entity before the deleted last character', 'Copyright &copy; x\n', ' x', 1, '', 'Copyright &copy; \n'],
    ['an entity alone before the deleted last character', '&copy; x\n\nNext.\n', 'x', 0, '', '&copy; \n\nNext.\n'],
    ['&amp; at a heading’s end', '# Title &amp; x\n', ' x', 1, '', '# Title &amp; \n'],
    ['numeric entities around a deleted character', '&#169; x &#xA9;\n', 'x', 0, '', '&#169;  &#xA9;\n'],
    ['&nbsp; before a space at a line’s end', 'Gap&nbsp; x\nnext line\n', ' x', 1, '', 'Gap&nbsp; \nnext line\n'],
    ['an entity at a list item’s end', '- Item &copy; x\n', ' x', 1, '', '- Item &copy; \n'],
    ['the text of a collapsed reference', 'Per the\n[TSC Charter][] and [Other][].\n\n[TSC Charter]: /c\n[Other]: /o\n', 'TSC C', 5, 'Z', 'Per the\n[TSC CZharter][TSC Charter] and [Other][].\n\n[TSC Charter]: /c\n[Other]: /o\n'],
    ['the text of a shortcut reference', 'See [Guide] and [Other].\n\n[guide]: /g\n[Other]: /o\n', 'Guide', 2, 'Z', 'See [GuZide][Guide] and [Other].\n\n[guide]: /g\n[Other]: /o\n'],
    ['the text of a full reference', 'See [the guide][g].\n\n[g]: /g\n', 'the guide', 3, 'Z', 'See [theZ guide][g].\n\n[g]: /g\n'],
  ])('writes only the edit of %s', (_name, text, needle, offset, typed, expected) => {
    load(text);
    const at = after(needle) - needle.length + offset;
    view().dispatch(typed ? view().state.tr.insertText(typed, at) : view().state.tr.delete(at, at + 1));
    expect(markdown()).toBe(expected);
  });

  // A definition inside a list item or a quote is no node: the serialiser's text of its block has no line for it.
  // [case, document, text after which "Z" is typed]
  it.each([
    ['a definition in another item', '- one\n\n  [x]: https://example.com\n- two [x] *here*\n', 'two'],
    ['a definition in the edited item, after its text', '- one [x] *here*\n\n  [x]: https://example.com\n- two\n', 'one'],
    ['a definition in the edited item, before its text', '- [x]: https://example.com\n  one [x] *here*\n- two\n', 'one'],
    ['a definition as an item’s whole text', '- one\n- [x]: https://example.com\n- two [x] *here*\n', 'two'],
    ['a nested list', '- top\n  - one\n\n    [x]: https://example.com\n  - two [x] *here*\n- last\n', 'two'],
    ['an ordered list, a title', '1. one\n\n   [x]: https://example.com "The title"\n2. two [x] *here*\n', 'two'],
    ['a title on the next line', '* one\n\n  [x]: https://example.com\n    "The title"\n* two [x] *here*\n', 'two'],
    ['a quote inside an item', '- one\n\n  > quoted [x]\n  >\n  > [x]: https://example.com\n- two [x] *here*\n', 'two'],
    ['a footnote beside it (read by remark)', '- one[^1]\n\n  [x]: https://example.com\n- two [x] *here*\n\n[^1]: Note.\n', 'two'],
    ['a paragraph using a definition in a list', 'See [x] *here*.\n\n- one\n\n  [x]: https://example.com\n', 'See'],
    ['a paragraph using a definition in a quote', '> [x]: https://example.com\n\nSee [x] *here*.\n', 'See'],
  ])('keeps the definitions inside blocks: %s', (_name, text, needle) => {
    load(text);
    type('Z', after(needle));
    const at = text.indexOf(needle) + needle.length;
    expect(markdown()).toBe(`${text.slice(0, at)}Z${text.slice(at)}`);
  });

  it('keeps the definitions of an item or a list that is deleted, and of a list written anew', () => {
    const text = '- one\n\n  [x]: https://example.com "T"\n- two [x] here\n\nSee [x].\n';
    load(text);
    view().dispatch(view().state.tr.delete(1, 1 + view().state.doc.child(0).child(0).nodeSize));
    expect(markdown()).toBe('  [x]: https://example.com "T"\n- two [x] here\n\nSee [x].\n');
    load(text);
    view().dispatch(view().state.tr.delete(0, view().state.doc.child(0).nodeSize));
    expect(markdown()).toBe('[x]: https://example.com "T"\n\nSee [x].\n');
    // An item emptied: read back, the definition would leave the item and end the list, so the list is written anew.
    load(text);
    const one = after('one');
    view().dispatch(view().state.tr.delete(one - 3, one));
    expect(markdown()).toBe('*\n* two [x](https://example.com "T") here\n\n[x]: https://example.com "T"\n\nSee [x].\n');
  });

  it('changes only the edited cell of a table whose rows are uneven or absent', () => {
    for (const text of ['| Author |\n| --- |\n', '| Author | b |\n| - | - |\n| c |\n', '| Author | b |\n| :-: | - |\n| c | d | e |\n']) {
      load(text);
      type('Z', after('Author'));
      expect(markdown()).toBe(text.replace('Author', 'AuthorZ'));
    }
    // Typed into a cell the author's row lacks (the next cell after "1"): the row gains that cell alone.
    for (const [text, expected] of [
      ['a | b | c\n--|--|--\n1\n', 'a | b | c\n--|--|--\n1 | Z\n'],
      ['| a | b | c |\n|---|---|---|\n| 1 |\n', '| a | b | c |\n|---|---|---|\n| 1 | Z |\n'],
    ]) {
      load(text);
      type('Z', after('1') + 4);
      expect(markdown()).toBe(expected);
    }
  });

  it('keeps the separators and definitions around deleted and inserted blocks', () => {
    const text = 'One.\n\n\n\nTwo [x].\n\n[x]: /x\n\nThree.\n';
    load(text);
    const two = blockOf('Two');
    view().dispatch(view().state.tr.delete(two.pos, two.pos + two.node.nodeSize));
    expect(markdown()).toBe('One.\n\n[x]: /x\n\nThree.\n');
    const three = blockOf('Three');
    const paragraph = view().state.schema.nodes.paragraph.create(null, view().state.schema.text('New.'));
    view().dispatch(view().state.tr.insert(three.pos, paragraph));
    expect(markdown()).toBe('One.\n\n\n\nNew.\n\n[x]: /x\n\nThree.\n');
  });

  it('closes a fence left open at the end once something follows it', () => {
    load('Text.\n\n```js\nlet open = true;\n');
    const end = view().state.doc.content.size;
    view().dispatch(view().state.tr.insert(end, view().state.schema.nodes.paragraph.create(null, view().state.schema.text('After.'))));
    expect(markdown()).toBe('Text.\n\n```js\nlet open = true;\n```\n\nAfter.\n');
  });

  it('writes typing into an empty document with a final line feed', () => {
    load('');
    type('Hello', 1);
    expect(markdown()).toBe('Hello\n');
  });
});

describe('a block written anew', () => {
  // What the serialiser writes for a block it has no source for (pasted, new or not placeable).
  it.each([
    ['a lone image keeps its alt text', '![A cat](cat.png "Caption")'],
    ['a fence keeps its whole info string', '```{r setup, include=FALSE}\nx <- 1\n```'],
    ['an alert marker is not escaped', '> [!NOTE]\n> Text.'],
    ['an escaped task box stays escaped', '* \\[ ] not a task'],
    ['a no-break space stays visible', 'A&nbsp;B'],
    ['a table of a header alone gains no row', '| Author |\n| - |'],
  ])('%s', (_name, text) => {
    load('Start.\n');
    const nodes = editor.ctx.get(parserCtx)(`${text}\n`).content;
    view().dispatch(view().state.tr.insert(view().state.doc.content.size, Fragment.from(nodes)));
    expect(markdown()).toBe(`Start.\n\n${text}\n`);
  });
});

describe('a plain-text document', () => {
  const TEXT = 'Not *Markdown*, just text:\n  # kept as typed\n1. with its\t tabs   \n\n\n<b>and tags</b> [x]: y\n';

  it('comes back as typed, unedited and edited', () => {
    load(TEXT, true);
    expect(markdown()).toBe(TEXT);
    type('!', after('just text'));
    expect(markdown()).toBe(TEXT.replace('just text', 'just text!'));
    type('?', after('and tags'));
    expect(markdown()).toBe(TEXT.replace('just text', 'just text!').replace('and tags', 'and tags?'));
  });

  it('takes typed characters as they are, with no input rule', () => {
    load('Not *Markdown\n', true);
    view().someProp('handleTextInput', (f) => f(view(), after('Markdown'), after('Markdown'), '*', () => view().state.tr));
    expect(markdown()).toBe('Not *Markdown*\n');
  });

  it('shows every line as a line', () => {
    load(TEXT, true);
    const first = view().state.doc.child(0);
    expect(first.textContent).toBe('Not *Markdown*, just text:\n  # kept as typed\n1. with its\t tabs   ');
    expect(first.childCount).toBe(5);
  });
});
