// The main road of the editor, end to end: open from the command line, type,
// autosave, outside changes, two panes, preferences across a restart, closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, statSync, writeFileSync, utimesSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const title = (app) => app.eval('return document.title');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);

/** Types into the active pane's editor at the end of its first paragraph. */
async function typeInEditor(app, text) {
  const { By, Key } = await import('selenium-webdriver');
  const para = await app.driver.findElement(By.css('.pane.active .ProseMirror p'));
  await para.click();
  await app.driver.actions().sendKeys(Key.END, text).perform();
}

/** Moves a file's modification time on, as another program's write would. */
function writeOutside(path, text) {
  writeFileSync(path, text);
  const later = new Date(Date.now() + 5000);
  utimesSync(path, later, later);
}

test('open from the command line, type, autosave, outside change and reload', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'a.md');
  const run = await startApp({ dir, files: { 'a.md': '# Title\n\nfirst line\n' }, args: [path] });
  try {
    await started(run);
    await run.focus();
    assert.equal(await title(run), 'a.md | vaxel');
    assert.match(await run.eval('return document.querySelector(".pane.active .ProseMirror").textContent'), /first line/);

    await typeInEditor(run, ' typed');
    await until(async () => (await title(run)) === '● a.md | vaxel', 5000, 'dirty title');
    assert.equal(await run.eval('return document.querySelector(".pane.active .pane-title").textContent'), '● a.md');

    // Autosave writes the file 2 s after the last edit and the mark goes away.
    await until(() => readFileSync(path, 'utf8').includes('typed'), 8000, 'autosave');
    await until(async () => (await title(run)) === 'a.md | vaxel', 5000, 'clean title');
    // Later saves send only what changed; the file is written whole all the same, its CRLF kept.
    writeOutside(path, '# Title\r\n\r\nfirst line é😀\r\n');
    await run.focus();
    await until(() => run.eval('return !document.querySelector(".pane.active .external-change").hidden'), 8000, 'change bar');
    await run.eval('document.querySelector(".pane.active .external-change-reload").click()');
    for (const typed of [' typed', ' and more']) {
      await typeInEditor(run, typed);
      await until(() => readFileSync(path, 'utf8').endsWith(`${typed}\r\n`), 8000, `autosave of "${typed}"`);
      // Clean once the save is done, its stamp taken: a write by another program from then on is seen.
      await until(async () => (await title(run)) === 'a.md | vaxel', 5000, 'clean title');
    }
    assert.equal(readFileSync(path, 'utf8'), '# Title\r\n\r\nfirst line é😀 typed and more\r\n');

    // Another program changes the file: the bar appears, Reload shows the new text.
    writeOutside(path, '# Title\n\nchanged outside\n');
    await run.focus();
    await until(() => run.eval('return !document.querySelector(".pane.active .external-change").hidden'), 8000, 'change bar');
    assert.equal(
      await run.eval('return document.querySelector(".pane.active .external-change-text").textContent'),
      'a.md was changed outside vaxel.',
    );
    await run.eval('document.querySelector(".pane.active .external-change-reload").click()');
    await until(() => run.eval('return document.querySelector(".pane.active .external-change").hidden'), 5000, 'bar hidden');
    assert.match(await run.eval('return document.querySelector(".pane.active .ProseMirror").textContent'), /changed outside/);
    assert.equal(await title(run), 'a.md | vaxel');
  } finally {
    await run.stop({ remove: true });
  }
});

test('an outside change that keeps size and time is seen; saving over an outside change asks first', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'a.md');
  const run = await startApp({ dir, files: { 'a.md': '# Title\n\nfirst line\n' }, args: [path] });
  const overlayButton = (label) =>
    run.eval('const b = [...document.querySelectorAll(".confirm-overlay button")].find((x) => x.textContent === arguments[0]); if (b) b.click(); return !!b', label);
  try {
    await started(run);
    await run.focus();
    await menu(run, 'autosave'); // off: only Ctrl+S writes
    await typeInEditor(run, ' typed');
    await until(async () => (await title(run)) === '● a.md | vaxel', 5000, 'dirty title');

    // What sync tools do: other bytes of the same length, the old modification time put back.
    const { mtime } = statSync(path);
    writeFileSync(path, '# Title\n\nFIRST LINE\n');
    utimesSync(path, mtime, mtime);
    await run.focus();
    await until(() => run.eval('return !document.querySelector(".pane.active .external-change").hidden'), 8000, 'change bar');

    // Save asks; Cancel leaves the other program's text alone.
    await menu(run, 'save');
    await until(() => run.eval('return document.querySelector(".confirm-overlay")?.textContent ?? ""'), 5000, 'question').then((text) =>
      assert.match(text, /a\.md was changed outside vaxel\..*Overwrite.*Reload/),
    );
    assert.ok(await overlayButton('Cancel'));
    assert.equal(readFileSync(path, 'utf8'), '# Title\n\nFIRST LINE\n');
    assert.equal(await title(run), '● a.md | vaxel');

    // Overwrite writes the pane's text.
    await menu(run, 'save');
    await until(() => overlayButton('Overwrite'), 5000, 'question again');
    await until(() => readFileSync(path, 'utf8') === '# Title\n\nfirst line typed\n', 5000, 'overwritten');
    await until(async () => (await title(run)) === 'a.md | vaxel', 5000, 'clean title');
    assert.equal(await run.eval('return document.querySelector(".pane.active .external-change").hidden'), true);
  } finally {
    await run.stop({ remove: true });
  }
});

test('two panes: split, open in the second, swap, close', async () => {
  const app = await startApp({ files: { 'a.md': 'alpha\n', 'b.md': 'beta\n' } });
  try {
    await started(app);
    await app.eval('window.__vaxel.dispatch("menu", "toggle_split")');
    await until(() => app.eval('return document.querySelectorAll("#panes > .pane").length === 2'), 5000, 'second pane');
    assert.equal(await app.eval('return document.querySelector("#panes").classList.contains("split")'), true);
    assert.deepEqual(
      await app.eval('return [...document.querySelector("#panes").children].map((e) => e.id || e.className)'),
      ['pane', 'pane-resizer', 'pane active'],
    );
    await app.answerDialogs([join(app.work, 'b.md')]);
    await menu(app, 'open');
    await until(async () => (await title(app)) === 'b.md | vaxel', 5000, 'b.md opened');
    const titles = () => app.eval('return [...document.querySelectorAll("#panes > .pane .pane-title")].map((e) => e.textContent)');
    assert.deepEqual(await titles(), ['Untitled', 'b.md']);
    await menu(app, 'swap_panes');
    await until(async () => JSON.stringify(await titles()) === JSON.stringify(['b.md', 'Untitled']), 5000, 'swap');
    await menu(app, 'close_pane');
    await until(() => app.eval('return document.querySelectorAll("#panes > .pane").length === 1'), 5000, 'one pane');
    assert.deepEqual(await titles(), ['Untitled']);
    assert.equal(await app.eval('return document.getElementById("pane-resizer")'), null);
  } finally {
    await app.stop({ remove: true });
  }
});

test('theme and zoom persist across a restart', async () => {
  const app = await startApp();
  try {
    await started(app);
    await app.focus();
    await menu(app, 'theme_night');
    await app.xdotool('key', 'ctrl+equal');
    await app.xdotool('key', 'ctrl+equal');
    await until(() => app.eval('return localStorage.getItem("zoom") === "1.2"'), 5000, 'zoom stored');
    assert.equal(await app.eval('return document.documentElement.dataset.theme'), 'night');
    // Quit as the user does; preferences are written when they change, nothing at shutdown.
    await app.xdotool('key', 'ctrl+q');
    await app.ended();
  } finally {
    await app.stop();
  }
  const again = await startApp({ dir: app.dir });
  try {
    await started(again);
    assert.equal(await again.eval('return document.documentElement.dataset.theme'), 'night');
    assert.equal(await again.eval('return document.documentElement.style.getPropertyValue("--zoom")'), '1.2');
    assert.equal(await again.eval('return document.getElementById("theme-button").textContent'), 'Night');
  } finally {
    await again.stop({ remove: true });
  }
});

test('closing with a dirty pane asks; Cancel keeps the window, Discard closes it', async () => {
  const app = await startApp();
  try {
    await started(app);
    await app.focus();
    await typeInEditor(app, 'unsaved words');
    await until(async () => (await title(app)) === '● Untitled | vaxel', 5000, 'dirty');

    await app.answerDialogs([false]);
    await app.xdotool('key', 'ctrl+q');
    await until(() => app.dialogLog().length === 1, 5000, 'question');
    const asked = app.dialogLog()[0];
    assert.equal(asked.message, 'You have unsaved changes. Discard them?');
    assert.equal(asked.title, 'vaxel');
    // Still open, text kept.
    assert.match(await app.eval('return document.querySelector(".pane.active .ProseMirror").textContent'), /unsaved words/);

    await app.answerDialogs([true]);
    await app.xdotool('key', 'ctrl+q');
    await app.ended();
    assert.equal(app.dialogLog().length, 2);
  } finally {
    await app.stop({ remove: true });
  }
});

test('code blocks and a mermaid diagram render under the page security policy', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const doc = '# Diagram\n\n```mermaid\ngraph TD\n  A[Start] --> B{Choice}\n```\n\n```js\nconst x = 1; // note\n```\n\n| a | b |\n| - | - |\n| 1 | 2 |\n';
  const app = await startApp({ dir, files: { 'd.md': doc }, args: [join(dir, 'work', 'd.md')] });
  try {
    await app.eval(`window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));`);
    await started(app);
    await until(() => app.eval('return !!document.querySelector(".mermaid-diagram svg")'), 20000, 'diagram');
    assert.match(await app.eval('return document.querySelector(".mermaid-diagram svg").textContent'), /Start/);
    // Labels are laid out in the face exports draw them with.
    assert.equal(await app.eval('return /font-family:\\s*"Open Sans",\\s*sans-serif/.test(document.querySelector(".mermaid-diagram svg style").textContent)'), true);
    // Drawn in the diagram frame, not in the page (where each drawing restyles the whole document).
    assert.deepEqual(
      await app.eval(`return [!!document.querySelector('iframe.diagram-frame')?.contentWindow.vaxelDiagrams, !window.vaxelDiagrams]`),
      [true, true],
    );
    await until(() => app.eval('return !!document.querySelector(".milkdown-code-block .cm-content")'), 10000, 'code editor');
    assert.equal(await app.eval('return !!document.querySelector(".milkdown-code-block .cm-content span")'), true, 'highlighted code');
    assert.equal(await app.eval('return document.querySelectorAll(".ProseMirror table th, .ProseMirror table td").length'), 4);
    assert.deepEqual(await app.eval('return window.__violations'), []);
    assert.equal(await app.eval('return document.title'), 'd.md | vaxel');
  } finally {
    await app.stop({ remove: true });
  }
});

test('About shows the version and loads the licence on demand; Help lists the shortcuts', async () => {
  const app = await startApp();
  try {
    await started(app);
    assert.match(await app.eval('return document.getElementById("status-version").textContent'), /^v0\.6\.0 \([0-9a-f]{7}\)$/);
    await menu(app, 'about');
    await until(() => app.eval('return document.getElementById("about-dialog").open'), 5000, 'about open');
    await until(() => app.eval('return document.getElementById("about-version").textContent !== ""'), 5000, 'version line');
    assert.match(await app.eval('return document.getElementById("about-version").textContent'), /^Version 0\.6\.0 \([0-9a-f]{7}\)$/);
    assert.equal(await app.eval('return document.getElementById("about-license-text").textContent'), '');
    await app.eval('document.querySelector("#about-license summary").click()');
    await until(() => app.eval('return document.getElementById("about-license-text").textContent.includes("GNU GENERAL PUBLIC LICENSE")'), 5000, 'licence text');
    // Help does nothing while another dialog is open.
    await menu(app, 'help');
    assert.equal(await app.eval('return document.getElementById("help-dialog").open'), false);
    await app.eval('document.getElementById("about-close").click()');
    await menu(app, 'help');
    await until(() => app.eval('return document.getElementById("help-dialog").open'), 5000, 'help open');
    assert.deepEqual(
      await app.eval('return [...document.querySelectorAll("#help-body h3")].map((h) => h.textContent)'),
      ['Document', 'Search', 'Panes and sidebar', 'Code blocks', 'HTTP requests (```http blocks)', 'Terminal', 'Zoom', 'Tips'],
    );
  } finally {
    await app.stop({ remove: true });
  }
});

test('a file named on the command line that is not UTF-8 is reported and the pane stays empty', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const app = await startApp({ dir, files: { 'bad.md': Buffer.from([0x23, 0x20, 0xff, 0xfe, 0x0a]) }, args: [join(dir, 'work', 'bad.md')] });
  try {
    await started(app);
    const toast = await app.eval('const t = document.getElementById("toast"); return { hidden: t.hidden, kind: t.dataset.kind, text: t.textContent }');
    assert.equal(toast.hidden, false);
    assert.equal(toast.kind, 'error');
    assert.match(toast.text, /bad\.md: .*UTF-8/);
    assert.equal(await title(app), 'Untitled | vaxel');
  } finally {
    await app.stop({ remove: true });
  }
});

// A file named on the command line is read while the page is still starting,
// before anything it loads after its first screen is in. A large one (read in
// slices, its definitions collected first) with its link definitions at the end
// shows its first link resolved, and saved unedited it keeps its bytes.
test('a large document named on the command line resolves its links at once and saves unedited as it was', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const paragraphs = Array.from({ length: 3000 }, (_, i) => `Paragraph ${i} cites [item ${i % 40}][ref-${i % 40}] among some words.\n`);
  const definitions = Array.from({ length: 40 }, (_, i) => `[Ref-${i}]: https://example.org/${i} "Item ${i}"\n`);
  const text = `# Start\n\n${paragraphs.join('\n')}\n${definitions.join('')}`;
  assert.ok(text.length > 128 * 1024, "over the size read in slices");
  const path = join(dir, 'work', 'big.md');
  const app = await startApp({ dir, files: { 'big.md': text }, args: [path] });
  try {
    await started(app);
    assert.equal(await title(app), 'big.md | vaxel');
    const link = () => app.eval(`const a = document.querySelector('.pane.active .ProseMirror p a'); return a && [a.textContent, a.getAttribute('href'), a.getAttribute('title')];`);
    assert.deepEqual(await until(link, 30000, 'the first link'), ['item 0', 'https://example.org/0', 'Item 0']);
    await until(() => app.eval(`return !document.querySelector('.pane.active .ProseMirror[data-loading]')`), 120000, 'the whole document in');

    const copy = join(dir, 'work', 'copy.md');
    await app.answerDialogs([copy]);
    await menu(app, 'save_as');
    await until(async () => (await title(app)) === 'copy.md | vaxel', 20000, 'saved as copy.md');
    assert.ok(readFileSync(copy).equals(Buffer.from(text)), 'the copy holds the same bytes');
  } finally {
    await app.stop({ remove: true });
  }
});
