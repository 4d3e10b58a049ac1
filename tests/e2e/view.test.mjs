// What a document looks like in the rich view, and what acts while a dialog is
// open: list rows, raw HTML, long inline code, the scroll position of a newly
// opened document, diagrams that stay drawn, and keys held back by modal dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { startApp, until } from './harness.mjs';

const require = createRequire(import.meta.url);

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);

const LONG_CODE = 'x'.repeat(400);
const VIEW_DOC = `# View

- first item
- second item with \`${LONG_CODE}\`
  - nested item

1. one

2. two

<!-- a comment -->

<div align="center">
  <p>Raw <b>HTML</b> block</p>
</div>

${'Filler paragraph.\n\n'.repeat(80)}End.
`;

const DIAGRAM = (n) => `\`\`\`mermaid\ngraph TD; A${n}-->B${n};\n\`\`\`\n`;
const DIAGRAMS_DOC = `# Diagrams\n\n${[1, 2, 3, 4].map((n) => `${DIAGRAM(n)}\n${'Text.\n\n'.repeat(30)}`).join('')}`;

test('list markers share the line with the text, raw HTML shows, long inline code wraps, a new document opens at its top', async () => {
  const app = await startApp({ files: { 'view.md': VIEW_DOC, 'other.md': '# Other\n\ntext\n' } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'view.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "view.md | vaxel"'), 10000, 'view.md open');

    const rows = await app.eval(`
      return [...document.querySelectorAll('.pane.active .milkdown-list-item-block > .list-item')].slice(0, 4).map((li) => {
        const label = li.querySelector('.label-wrapper').getBoundingClientRect();
        const text = li.querySelector('.content-dom > p').getBoundingClientRect();
        return Math.abs(label.top - text.top);
      });`);
    for (const offset of rows) assert.ok(offset < 4, `marker and text on one line (offset ${offset})`);
    // A tight list has no paragraph gap between its items.
    const gap = await app.eval(`
      const items = document.querySelectorAll('.pane.active ul > .milkdown-list-item-block');
      return items[1].getBoundingClientRect().top - items[0].getBoundingClientRect().bottom;`);
    assert.ok(gap < 4, `tight list gap ${gap}`);

    const html = await app.eval(`
      return [...document.querySelectorAll('.pane.active [data-type="html"]')].map((el) => [el.dataset.value.slice(0, 4), el.offsetHeight > 0]);`);
    assert.deepEqual(html, [['<!--', false], ['<div', true]]);

    const scroller = '.pane.active .pane-scroller';
    assert.equal(await app.eval(`const s = document.querySelector('${scroller}'); return s.scrollWidth <= s.clientWidth`), true);

    // Scrolled to the end, then another document opens: it starts at its top.
    await app.eval(`const s = document.querySelector('${scroller}'); s.scrollTop = s.scrollHeight;`);
    assert.ok((await app.eval(`return document.querySelector('${scroller}').scrollTop`)) > 0);
    await app.answerDialogs([join(app.work, 'other.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "other.md | vaxel"'), 10000, 'other.md open');
    assert.equal(await app.eval(`return document.querySelector('${scroller}').scrollTop`), 0);
  } finally {
    await app.stop({ remove: true });
  }
});

test('diagrams far from the view stay drawn and the text does not move', async () => {
  const app = await startApp({ files: { 'd.md': DIAGRAMS_DOC } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'd.md')]);
    await menu(app, 'open');
    const drawn = () => app.eval('return document.querySelectorAll(".pane.active .mermaid-diagram svg").length');
    // Bringing each diagram into view draws it.
    const scroller = '.pane.active .pane-scroller';
    await until(() => app.eval('return document.querySelectorAll(".pane.active .milkdown-code-block").length === 4'), 10000, 'four code blocks');
    for (let i = 0; i < 4; i += 1) {
      await app.eval('document.querySelectorAll(".pane.active .milkdown-code-block")[arguments[0]].scrollIntoView({ block: "center" })', i);
      await until(() => app.eval('return document.querySelectorAll(".pane.active .milkdown-code-block")[arguments[0]].querySelector(".mermaid-diagram svg") !== null', i), 20000, `diagram ${i + 1} drawn`);
    }
    assert.equal(await drawn(), 4);
    await app.eval(`const s = document.querySelector('${scroller}'); s.scrollTop = s.scrollHeight;`);
    const anchor = `return document.querySelector('.pane.active .ProseMirror > p:last-of-type').getBoundingClientRect().top`;
    const before = await app.eval(anchor);
    // Off-screen code blocks give back their editors after 5 s; wait past that.
    await new Promise((r) => setTimeout(r, 7000));
    assert.equal(await drawn(), 4);
    assert.equal(await app.eval(anchor), before);
  } finally {
    await app.stop({ remove: true });
  }
});

test('while a modal dialog is open, accelerators wait for it to close and the palette key does nothing; the table dialog clamps', async () => {
  const app = await startApp();
  try {
    await started(app);
    await app.focus();
    await menu(app, 'help');
    await until(() => app.eval('return document.getElementById("help-dialog").open'), 5000, 'help open');
    await app.xdotool('key', 'ctrl+backslash');
    await app.xdotool('key', 'ctrl+shift+p');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await app.eval('return document.querySelectorAll(".pane").length'), 1);
    assert.equal(await app.eval('return document.getElementById("palette").open'), false);
    await app.eval('document.getElementById("help-dialog").close()');
    // The split view asked for behind the dialog comes once it is closed, once.
    await until(() => app.eval('return document.querySelectorAll(".pane").length === 2'), 5000, 'the held split view');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.eval('return document.querySelectorAll(".pane").length'), 2);
    await app.xdotool('key', 'ctrl+shift+p');
    await until(() => app.eval('return document.getElementById("palette").open'), 5000, 'palette after help');
    await app.eval('document.getElementById("palette").close()');

    // Out-of-range sizes are clamped, not refused by the browser's form check.
    await menu(app, 'insert_table');
    await until(() => app.eval('return document.getElementById("table-dialog").open'), 5000, 'table dialog');
    await app.eval(`
      document.getElementById('table-rows').value = '0';
      document.getElementById('table-cols').value = '99';
      document.getElementById('table-form').requestSubmit();`);
    await until(() => app.eval('return document.querySelector(".pane.active table") !== null'), 5000, 'table inserted');
    const size = await app.eval(`
      const rows = document.querySelectorAll('.pane.active table tr');
      return [rows.length, rows[0].children.length];`);
    assert.deepEqual(size, [1, 20]);
  } finally {
    await app.stop({ remove: true });
  }
});

const LOOKS_DOC = `---
title: Looks
---
# Looks

Before the table.

| ${Array.from({ length: 16 }, (_, i) => `Column${i}`).join(' | ')} |
|${' --- |'.repeat(16)}
| ${Array.from({ length: 16 }, (_, i) => `cell${i}`).join(' | ')} |

\`\`\`js
const a = 1;
\`\`\`

One paragraph.

<!-- hidden -->

Two paragraph.

Three paragraph.

Text with a note.[^1]

[^1]: The note.
`;

test('no stray gaps: a wide table scrolls in its own box, rows hug their text, code starts at the top, footnotes, comments and the front matter take no extra room', async () => {
  const app = await startApp({ files: { 'looks.md': LOOKS_DOC } });
  try {
    await started(app);
    await app.answerDialogs([join(app.work, 'looks.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return !!document.querySelector(".pane.active .ProseMirror table") && !!document.querySelector(".pane.active .cm-line")'), 10000, 'looks.md drawn');
    const m = await app.eval(`
      const root = document.querySelector('.pane.active');
      const box = (sel) => root.querySelector(sel).getBoundingClientRect();
      const scroller = root.querySelector('.pane-scroller');
      const table = root.querySelector('.ProseMirror table');
      const ps = [...root.querySelectorAll('.ProseMirror > p, .ProseMirror > .block-group > p')];
      const para = (t) => ps.find((p) => p.textContent === t).getBoundingClientRect();
      const lineHeight = parseFloat(getComputedStyle(root.querySelector('.ProseMirror')).lineHeight);
      return {
        page: [scroller.scrollWidth, scroller.clientWidth],
        table: [table.scrollWidth > table.clientWidth, table.getBoundingClientRect().width <= scroller.clientWidth],
        row: root.querySelectorAll('.ProseMirror tr')[1].getBoundingClientRect().height / lineHeight,
        codeTop: box('.cm-line').top - box('.milkdown-code-block').top,
        comment: (para('Two paragraph.').top - para('One paragraph.').bottom) - (para('Three paragraph.').top - para('Two paragraph.').bottom),
        footnote: Math.abs(box('dl[data-type="footnote_definition"] dt').top - box('dl[data-type="footnote_definition"] dd').top),
        front: box('.ProseMirror h1').top - box('.pane-frontmatter').bottom,
      };`);
    assert.deepEqual(m.page, [m.page[1], m.page[1]], 'the document itself never scrolls sideways');
    assert.deepEqual(m.table, [true, true], 'the table scrolls inside its own box');
    assert.ok(m.row < 2, `a one-line row is about one line high (${m.row} lines)`);
    assert.ok(m.codeTop < 20, `the code starts at the block's top (${m.codeTop} px)`);
    assert.ok(Math.abs(m.comment) < 2, `a comment paragraph adds no gap (${m.comment} px)`);
    assert.ok(m.footnote < 4, `the footnote's number stands beside its text (${m.footnote} px)`);
    assert.ok(m.front < 60, `the text follows the front matter without a wide gap (${m.front} px)`);
  } finally {
    await app.stop({ remove: true });
  }
});

// A 1×1 PNG.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

test('a picture that cannot be shown shows a mark with its text, not an empty space', async () => {
  const doc = '# Pictures\n\n![Good pixel](good.png)\n\n![Sales chart](broken.png)\n\nInline ![Missing logo](gone.png) here.\n\n![](nothing.png)\n';
  const app = await startApp({ files: { 'pictures.md': doc } });
  try {
    await started(app);
    const { writeFileSync } = await import('node:fs');
    writeFileSync(join(app.work, 'good.png'), PIXEL);
    writeFileSync(join(app.work, 'broken.png'), Buffer.from('\x89PNG\r\n\x1a\nnot a picture'));
    await app.answerDialogs([join(app.work, 'pictures.md')]);
    await menu(app, 'open');
    await until(() => app.eval('return document.title === "pictures.md | vaxel"'), 10000, 'pictures.md open');
    const marks = () => app.eval(`
      return [...document.querySelectorAll('.pane.active .ProseMirror img')]
        .filter((img) => img.src.startsWith('data:image/svg+xml'))
        .map((img) => decodeURIComponent(img.src).match(/<text[^>]*>([^<]*)<\\/text>/)?.[1]);`);
    await until(async () => (await marks()).length === 3, 20000, 'three marks');
    assert.deepEqual((await marks()).sort(), ['Missing logo', 'Sales chart', 'nothing.png']);
    const shown = await app.eval(`
      return [...document.querySelectorAll('.pane.active .ProseMirror img')].map((img) => img.getBoundingClientRect().height);`);
    for (const height of shown) assert.ok(height > 0, `every picture takes room (${shown})`);
    // The mark is what the editor shows, never what the document holds.
    await menu(app, 'save');
    await until(async () => (await app.eval('return document.title')) === 'pictures.md | vaxel', 10000, 'saved');
    const { readFileSync } = await import('node:fs');
    assert.equal(readFileSync(join(app.work, 'pictures.md'), 'utf8'), doc);
    if (process.env.E2E_SHOTS) {
      const { execSync } = await import('node:child_process');
      for (const theme of ['github', 'night']) {
        await menu(app, `theme_${theme}`);
        await new Promise((ok) => setTimeout(ok, 1500));
        execSync(`xwd -root -display ${app.display} | xwdtopnm 2>/dev/null | pnmtopng > ${process.env.E2E_SHOTS}/pictures-${theme}.png`);
      }
    }
  } finally {
    await app.stop({ remove: true });
  }
});

/** A PNG of one colour, `width` × `height`. */
function solidPng(width, height) {
  const { deflateSync, crc32 } = require('node:zlib');
  const chunk = (type, data) => {
    const out = Buffer.alloc(12 + data.length);
    out.writeUInt32BE(data.length, 0);
    out.write(type, 4, 'latin1');
    data.copy(out, 8);
    out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, Buffer.from([70, 130, 180]))]);
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)));
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]);
}

test('pictures of a document opened at start show in place: they keep their size once shown, and the block is the full image block', async () => {
  const doc = '# Pictures\n\n![Chart](chart.png)\n\nBelow the chart, an icon ![icon](icon.png) inline.\n';
  const dir = (await import('node:fs')).mkdtempSync(join((await import('node:os')).tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'pictures.md');
  const app = await startApp({ dir, files: { 'pictures.md': doc, 'chart.png': solidPng(400, 240), 'icon.png': solidPng(16, 16) }, args: [path] });
  try {
    // Every frame from start-up on: the chart's height and how far below its top the next text starts
    // (a late font face may move both, not the one from the other).
    await until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
    await app.eval(`
      window.__frames = [];
      window.__recording = true;
      const step = () => {
        const img = document.querySelector('.pane.active .milkdown-image-block img');
        const below = [...document.querySelectorAll('.pane.active .ProseMirror p')].find((p) => p.textContent.startsWith('Below'));
        if (img && below) window.__frames.push([img.getBoundingClientRect().height, below.getBoundingClientRect().top - img.getBoundingClientRect().top]);
        if (window.__recording) requestAnimationFrame(step);
      };
      requestAnimationFrame(step);`);
    const shown = `
      const img = document.querySelector('.pane.active .milkdown-image-block img');
      const icon = document.querySelector('.pane.active .milkdown-image-inline img');
      return !!img && img.complete && img.naturalWidth === 400 && !!icon && icon.complete && icon.naturalWidth === 16;`;
    await until(() => app.eval(shown), 20000, 'pictures shown');
    const frames = await app.eval('window.__recording = false; return window.__frames');
    const since = frames.findIndex(([height]) => height > 0);
    assert.ok(since >= 0, 'the chart was drawn');
    const kept = new Set(frames.slice(since).map((frame) => frame.join()));
    assert.equal(kept.size, 1, `the chart and the text below stay put once it shows (${[...kept].join(' | ')})`);
    // Fitted to the block as the image block fits it: narrower than the block, its own height.
    assert.equal(await app.eval('return document.querySelector(".pane.active .milkdown-image-block img").getBoundingClientRect().height'), 240);
    // The library's block: its caption tool opens the caption field (the stand-in's does nothing).
    await until(async () => {
      await app.eval(`document.querySelector('.pane.active .milkdown-image-block .operation-item')
        .dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }));`);
      return app.eval('return !!document.querySelector(".pane.active .milkdown-image-block input.caption-input")');
    }, 20000, 'the caption field');
  } finally {
    await app.stop({ remove: true });
  }
});
