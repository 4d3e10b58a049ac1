// The user's file is sacred: in the real program, opening and saving a document
// without editing it gives back its bytes, and typing one character changes
// only that character's block.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { startApp, until } from './harness.mjs';
import { openAndSave, typeAfter } from './roundtrip.mjs';

// One file per category of rewrite found on real files, as the author wrote it.
const FIXTURES = {
  'references.md': 'See [the guide][guide], [Guide] and [x][].\n\n[guide]: https://example.com/guide "Title"\n[x]: <https://example.com/x>\n[unused]: https://example.com/unused\n',
  'blank-lines.md': '\n\nFirst.\n\n\n\nSecond.\n   \n\n# Heading\nText right under it.\n\n\n',
  'bullets.md': '* star\n* star\n\n+ plus\n+ plus\n\n- dash\n- dash\n',
  'escapes.md': '[link](https://example.com/a_b_c) and https://example.com/a\\_b\n\n\\*not emphasis\\* 1\\. not a list \\# not a heading\n',
  'indentation.md': '  * indented two\n  * items\n\n1. one\n    - four-space nested\n        - eight\n2. two\n',
  'bare-urls.md': 'Visit https://example.com/path?q=1 or www.example.com, <https://example.org>, mail@example.com.\n',
  'no-final-newline.md': '# Title\n\nLast line without a newline',
  'alt-text.md': '![A cat on a mat](cat.png "The caption")\n',
  'formulas.md': 'Costs $50\\%$ of $x_1$.\n\n$$\n\\frac{a}{b} \\% 50\\%\n$$\n',
  'alerts.md': '> [!NOTE]\n> Useful information.\n',
  'fence-info.md': '```{r setup, include=FALSE}\nknitr::opts_chunk$set(echo = TRUE)\n```\n',
  'task-escape.md': '- \\[ ] not a task\n- [ ] a task\n',
  'entities.md': 'A&nbsp;B &copy; &amp;\n',
  'html.md': '<div align="center">\n  <img src="logo.png" width="100">\n</div>\n\n<!-- a comment -->\n',
  'tables.md': '| a | b |\n|---|:-:|\n| 1 | 2 |\n',
  'table-without-pipes.md': 'a | b | c\n--|:-:|--\n1 | 2 | 3\n',
  'footnotes.md': 'Text[^1].\n\n[^1]: The note.\n',
  'front-matter.md': '---\ntitle: x\n---\n\n# Body\n',
  'front-matter-tight.md': '\ufeff---  \ntitle: x\n---\nText right under the fence.\n',
  'crlf.md': '---\r\ntitle: x\r\n---\r\n# Title\r\n\r\nText\r\nwrapped\r\n',
  'mixed-line-ends.md': '# Title\r\n\r\nOne\nTwo\r\n',
  'list-definitions.md': '- one\r\n\r\n  [x]: https://example.com "Title"\r\n- two [x]\r\n  1. nested\r\n\r\n     > quoted [y]\r\n     >\r\n     > [y]: https://example.org\r\n  2. more\r\n',
  'bom.md': '\ufeff# Title\n',
  'notes.txt': 'Not *Markdown*:\n  # kept as typed\n1. as it stands\n\n\n<b>tags</b>\n',
};

test('an unedited document comes back byte for byte, line ends included', async () => {
  const files = FIXTURES;
  const app = await startApp({ files });
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
    for (const [name, text] of Object.entries(files)) {
      const path = join(app.work, name);
      await openAndSave(app, path);
      assert.equal(readFileSync(path, 'utf8'), text, name);
    }
  } finally {
    await app.stop({ remove: true });
  }
});

test('typing one character rewrites only that character', async () => {
  // [file, text before the caret, keys, saved text when it is not the keys typed after that text]
  const edits = [
    ['references.md', 'See', 'Z'],
    ['bullets.md', 'plus', 'Z'],
    ['indentation.md', 'four-space', 'Z'],
    ['alerts.md', 'Useful', 'Z'],
    ['task-escape.md', 'not a task', 'Z'],
    ['entities.md', 'A', 'Z'],
    ['crlf.md', 'Text', 'Z'],
    ['mixed-line-ends.md', 'One', 'Z'],
    // Definitions inside items are no nodes: the edit is placed beside them, and they stay as written.
    ['list-definitions.md', 'two', 'Z'],
    ['front-matter-tight.md', 'under', 'Z'],
    ['notes.txt', 'as typed', '*'],
    // An emptied cell keeps the table's style: no pipes are added around its rows.
    ['table-without-pipes.md', '2', Key.BACK_SPACE, 'a | b | c\n--|:-:|--\n1 |  | 3\n'],
  ];
  const files = Object.fromEntries(edits.map(([name]) => [name, FIXTURES[name]]));
  const app = await startApp({ files });
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
    await app.focus();
    for (const [name, needle, typed, expected] of edits) {
      const path = join(app.work, name);
      await openAndSave(app, path, async () => typeAfter(app, needle, typed));
      const original = FIXTURES[name];
      const at = original.indexOf(needle) + needle.length;
      assert.equal(readFileSync(path, 'utf8'), expected ?? original.slice(0, at) + typed + original.slice(at), name);
    }
  } finally {
    await app.stop({ remove: true });
  }
});
