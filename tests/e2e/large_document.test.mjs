// A large generated document in the real program: only what is near the screen
// is drawn, and still the end of the document, typing there, find, an outline
// jump to the middle, a selection across thousands of blocks with its copy, and
// a save that changes only the typed text all work.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Key } from 'selenium-webdriver';
import { REPO, startApp, until } from './harness.mjs';
import { generateMarkdown } from '../../bench/open_large/generate.mjs';
import { realMarkdown } from '../../bench/realMarkdown.mjs';

const MiB = 1024 * 1024;
/** 5 MB, or less when the rich view holds less (the document must open in it). */
function documentBytes() {
  const source = readFileSync(join(REPO, 'ui/src/documents/fileStamp.ts'), 'utf8');
  const [, a, b, c] = /RICH_VIEW_MAX_BYTES = (\d+)(?: \* (\d+))?(?: \* (\d+))?/.exec(source) ?? [];
  const limit = [a, b, c].filter(Boolean).reduce((x, y) => x * Number(y), 1);
  return Math.min(5 * MiB, limit - 64 * 1024);
}

const NEEDLE = 'Zanzibarneedle';
const TYPED = 'QZV';
const scroller = '.pane.active .pane-scroller';
const surface = '.pane.active .ProseMirror';

/**
 * What the first paragraph holds and where the focus and the caret are, for a
 * wait on typing to say where the keys went when they did not arrive.
 */
const caretReport = `
  const root = document.querySelector('${surface}');
  const sel = getSelection();
  const active = document.activeElement;
  let block = sel.anchorNode;
  while (block && block.parentElement && block.parentElement.parentElement !== root) block = block.parentElement;
  const group = block && block.parentElement;
  const groups = [...root.children];
  return {
    first: root.querySelector('p')?.textContent,
    focus: active === root ? 'editor' : active ? active.tagName + '.' + active.className : null,
    caret: sel.anchorNode ? { group: groups.indexOf(group), block: group ? [...group.children].indexOf(block) : -1,
      text: (block?.textContent ?? '').slice(0, 60), offset: sel.anchorOffset, collapsed: sel.isCollapsed } : null,
    loading: root.hasAttribute('data-loading'),
    title: document.title,
  };`;

// Opening 5 MB takes most of the time; the suite's default limit is for ordinary documents.
test('a large document: end, typing, find, outline jump, selection and copy, byte-exact save', { timeout: 600000 }, async () => {
  const body = generateMarkdown(documentBytes());
  // A word found only near the end, for find.
  const cut = body.lastIndexOf('\n## ');
  const text = `${body.slice(0, cut)}\n\nThe ${NEEDLE} is here.\n${body.slice(cut)}`;
  const app = await startApp({ files: { 'big.md': text }, args: [] });
  const path = join(app.work, 'big.md');
  const keys = () => app.driver.actions();
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupDone'), 60000, 'start-up');
    await app.answerDialogs([path]);
    await app.eval('window.__vaxel.dispatch("menu", "open")');
    await until(() => app.eval('return document.title === "big.md | vaxel"'), 170000, 'open');
    // The first screens show first; the rest follows after the first paint.
    await until(() => app.eval(`return !document.querySelector('${surface}[data-loading]')`), 170000, 'the whole document in');

    // Drawn near the screen only: the blocks sit in groups, and the groups far away are empty boxes.
    const shape = await app.eval(`
      const root = document.querySelector('${surface}');
      return { groups: root.children.length, boxes: root.querySelectorAll(':scope > .lazy-block').length, elements: root.getElementsByTagName('*').length };`);
    assert.ok(shape.groups > 300, `groups ${shape.groups}`);
    assert.ok(shape.boxes > shape.groups * 0.9, `boxes ${shape.boxes} of ${shape.groups}`);
    assert.ok(shape.elements - shape.boxes < 10000, `elements ${shape.elements}, boxes ${shape.boxes}`);

    // The end: Ctrl+End, the last paragraph drawn and on screen; typing goes there.
    await app.focus();
    await app.eval(`document.querySelector('${surface}').focus()`);
    await keys().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform();
    const lastSentence = body.trimEnd().split('\n').pop();
    await until(
      () =>
        app.eval(`
          const box = document.querySelector('${scroller}').getBoundingClientRect();
          const last = [...document.querySelectorAll('${surface} > .block-group > p')].pop();
          if (!last || last.textContent !== arguments[0]) return false;
          const r = last.getBoundingClientRect();
          return r.bottom > box.top && r.top < box.bottom;`, lastSentence),
      20000,
      'the last paragraph on screen',
    );
    await keys().sendKeys(TYPED).perform();
    await until(() => app.eval(`return [...document.querySelectorAll('${surface} > .block-group > p')].pop().textContent === arguments[0]`, lastSentence + TYPED), 10000, 'typed at the end');

    // Find a word near the end from the top: the match is drawn and brought on screen.
    await app.eval(`document.querySelector('${scroller}').scrollTop = 0`);
    await keys().keyDown(Key.CONTROL).sendKeys('f').keyUp(Key.CONTROL).perform();
    await until(() => app.eval('return !document.getElementById("search-bar").hidden'), 5000, 'find bar');
    await keys().sendKeys(NEEDLE).perform();
    await until(() => app.eval('return document.getElementById("search-count").textContent === "1/1"'), 30000, 'one match');
    await keys().sendKeys(Key.ENTER).perform();
    await until(
      () =>
        app.eval(`
          const match = document.querySelector('${surface} .search-current');
          if (!match) return false;
          const box = document.querySelector('${scroller}').getBoundingClientRect();
          const r = match.getBoundingClientRect();
          return r.top >= box.top && r.bottom <= box.bottom;`),
      10000,
      'the match on screen',
    );
    await keys().sendKeys(Key.ESCAPE).perform();

    // The outline lists every heading (from the document); a jump to the middle puts that heading at the top.
    await app.eval('document.querySelector(\'#sidebar .tab[data-tab="outline"]\').click()');
    const headings = await app.eval('return document.querySelectorAll("#outline .outline-item").length');
    const sections = (body.match(/^## /gm) ?? []).length;
    assert.equal(headings, sections + 1);
    const middle = Math.floor(sections / 2);
    await app.eval(`document.querySelectorAll('#outline .outline-item')[${middle}].click()`);
    const headingTop = () =>
      app.eval(`
        const box = document.querySelector('${scroller}').getBoundingClientRect();
        // The caret is in the heading, which then shows its "## " marker.
        const h = [...document.querySelectorAll('${surface} > .block-group > h2')].find((e) => e.textContent.includes(arguments[0]));
        return h ? Math.round(h.getBoundingClientRect().top - box.top) : null;`, `Section ${middle}:`);
    await until(async () => {
      const top = await headingTop();
      return top !== null && Math.abs(top) <= 30;
    }, 10000, 'the middle heading at the top');
    // It stays there once the blocks around it are drawn (no jumping).
    await app.eval('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300))))');
    const settled = await headingTop();
    assert.ok(Math.abs(settled) <= 30, `heading at ${settled}`);
    const gaps = await app.eval(`
      const box = document.querySelector('${scroller}').getBoundingClientRect();
      return [...document.querySelectorAll('${surface} > .lazy-block')].filter((b) => { const r = b.getBoundingClientRect(); return r.bottom > box.top && r.top < box.bottom; }).length;`);
    assert.equal(gaps, 0, 'no undrawn box on screen');

    // From the middle heading to the end: the selection spans thousands of blocks, and so does its copy.
    await keys().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.END).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    const copied = await app.eval(`
      const data = new DataTransfer();
      document.querySelector('${surface}').dispatchEvent(new ClipboardEvent('copy', { clipboardData: data, bubbles: true, cancelable: true }));
      return data.getData('text/plain');`);
    assert.ok(copied.startsWith(`Section ${middle}:`), copied.slice(0, 80));
    assert.ok(copied.includes(`Section ${sections - 1}:`));
    assert.ok(copied.includes(NEEDLE));
    assert.ok(copied.trimEnd().endsWith(lastSentence + TYPED), copied.slice(-80));
    await keys().sendKeys(Key.ARROW_RIGHT).perform();

    // Saved: the file is the original with the typed text, nothing else.
    await app.eval('window.__vaxel.dispatch("menu", "save")');
    await until(() => app.eval('return !document.title.startsWith("●")'), 30000, 'saved');
    const saved = readFileSync(path, 'utf8');
    const at = text.lastIndexOf(lastSentence) + lastSentence.length;
    assert.equal(saved.length, text.length + TYPED.length);
    assert.ok(saved === text.slice(0, at) + TYPED + text.slice(at), 'only the typed text changed');
  } finally {
    await app.stop({ remove: true });
  }
});

// Real Markdown (READMEs, changelogs and docs nobody here wrote) with its link
// definitions, one of them used in the first line and defined in the last: the
// document is still loaded in parts, the first line's link resolves, and an
// edit there is saved as that edit alone.
test('real text with link definitions: loaded in parts, a reference resolves, byte-exact save', { timeout: 600000 }, async () => {
  const { text: corpus } = realMarkdown(MiB);
  const first = 'Read [the vaxel guide][vaxel-guide] first.';
  // Uneven tables, whatever the corpus holds: a header alone (a README's "Authors") and a short row. The table
  // plug-ins reshape them when the rest goes in; they must still be saved as written.
  const tables = '## Authors\n\n| Name |\n| ---- |\n\n| Option | Default |\n| ------ | ------- |\n| `--quiet` |\n';
  const text = `${first}\n\n${corpus}\n\n${tables}\n[Vaxel-Guide]: https://example.org/guide "The guide"\n`;
  const app = await startApp({ files: { 'real.md': text }, args: [] });
  const path = join(app.work, 'real.md');
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupDone'), 60000, 'start-up');
    await app.answerDialogs([path]);
    // Loaded in parts: the editor is marked as loading its rest for a while.
    await app.eval(`window.__sawLoading = false;
      new MutationObserver(() => { if (document.querySelector('${surface}[data-loading]')) window.__sawLoading = true; })
        .observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-loading'] });`);
    await app.eval('window.__vaxel.dispatch("menu", "open")');
    await until(() => app.eval('return document.title === "real.md | vaxel"'), 170000, 'open');
    const link = () => app.eval(`const a = document.querySelector('${surface} p a'); return a && [a.textContent, a.getAttribute('href'), a.getAttribute('title')];`);
    assert.deepEqual(await until(link, 30000, 'the first link'), ['the vaxel guide', 'https://example.org/guide', 'The guide']);
    await until(() => app.eval(`return !document.querySelector('${surface}[data-loading]')`), 170000, 'the whole document in');
    const groups = await app.eval(`return document.querySelectorAll('${surface} > .block-group, ${surface} > .lazy-block').length`);
    assert.ok(groups > 30, `groups ${groups}`);
    assert.equal(await app.eval('return window.__sawLoading'), true, 'loaded in parts');
    assert.deepEqual(await link(), ['the vaxel guide', 'https://example.org/guide', 'The guide']);

    // Typed at the end of the first line, saved: only the typed text changed.
    await app.focus();
    await app.eval(`document.querySelector('${surface}').focus()`);
    await until(async () => (await app.eval(caretReport)).focus === 'editor', 10000, 'the editor focused');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();

    // The browser moves the caret (End) and, in the same frame, the blocks scrolled to are drawn, before the
    // editor heard of the move: the caret stays where the browser put it, and the next keys land there.
    const kept = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const scroller = document.querySelector('${scroller}');
      scroller.scrollTop = scroller.scrollHeight / 2;
      requestAnimationFrame(() => getSelection().modify('move', 'forward', 'lineboundary'));
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
        const line = document.querySelector('${surface} p');
        const before = document.createRange();
        before.setStart(line, 0);
        before.setEnd(getSelection().anchorNode, getSelection().anchorOffset);
        done(before.toString());
      }, 100)));`);
    assert.equal(kept, 'Read the vaxel guide first.', 'the caret at the end of the first line');
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).sendKeys(Key.END).perform();
    await app.driver.actions().sendKeys(TYPED).perform();
    const firstLine = `Read the vaxel guide first.${TYPED}`;
    await until(async () => {
      const seen = await app.eval(caretReport);
      if (seen.first === firstLine) return true;
      throw new Error(JSON.stringify(seen));
    }, 10000, 'typed');
    // The edit is known to the pane (its title marked) before the save.
    await until(() => app.eval('return document.title.startsWith("●")'), 30000, 'marked as edited');
    await app.eval('window.__vaxel.dispatch("menu", "save")');
    // The save is asked for, not done: the file is read once it holds the typing.
    await until(() => readFileSync(path, 'utf8').includes(TYPED), 30000, 'saved');
    const saved = readFileSync(path, 'utf8');
    assert.ok(saved === `${first}${TYPED}${text.slice(first.length)}`, `only the typed text changed: ${saved.slice(0, 120)}`);
  } finally {
    await app.stop({ remove: true });
  }
});
