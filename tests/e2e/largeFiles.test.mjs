// Files of every size: a 50 MiB file and a file of one 10 MB line open in source
// mode with a notice, take typing and are saved back with every other byte as it
// was; their text can be searched; reading such a file never holds the window.
// A folder of 100,000 files opens in the tree, which follows every change to it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 30000, 'start-up');
const toast = (app) => app.eval('const t = document.getElementById("toast"); return t.hidden ? "" : t.textContent');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);
const title = (app) => app.eval('return document.title');

test('a 50 MiB file and a file of one 10 MB line open in source mode, take typing and keep their bytes', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-large-'));
  const huge = join(dir, 'huge.md');
  const hugeText = '# Huge\r\n' + 'word '.repeat(10 * 1024 * 1024 - 2);
  writeFileSync(huge, hugeText);
  const line = join(dir, 'line.md');
  const lineText = 'x'.repeat(10_000_000) + '\r\nlast line\rstays\n';
  writeFileSync(line, lineText);
  const app = await startApp({ dir });
  try {
    await started(app);
    const { By } = await import('selenium-webdriver');
    const cases = [
      [huge, hugeText, 'huge.md is open in source mode: too large for the rich view (50 MB, max 16 MB).'],
      [line, lineText, 'line.md is open in source mode: a line too long for the rich view (9.5 MB, max 1 MB).'],
    ];
    for (const [path, text, notice] of cases) {
      const name = path.slice(dir.length + 1);
      app.answerDialogs([path]);
      await menu(app, 'open');
      await until(async () => (await toast(app)) === notice, 30000, `the notice for ${name}`);
      const firstLine = await app.eval('return document.querySelector(".pane.active .pane-large .cm-line").textContent');
      assert.equal(firstLine, text.split('\n')[0].slice(0, firstLine.length));
      assert.ok(firstLine.length > 0);
      assert.equal(await title(app), `${name} | vaxel`);

      // Back to the rich view is refused; the text stays.
      await menu(app, 'source');
      await until(async () => (await toast(app)).startsWith(`${name} stays in source mode`), 5000, 'the refusal');

      const content = await app.driver.findElement(By.css('.pane.active .pane-large .cm-content'));
      if (path === line) {
        // Find works in this view through its own search (Ctrl+F), and finds text past the first screen.
        const { Key } = await import('selenium-webdriver');
        await content.sendKeys(Key.chord(Key.CONTROL, 'f'));
        const field = await app.driver.findElement(By.css('.pane.active .pane-large .cm-search input[name=search]'));
        await field.sendKeys('last line', Key.ENTER);
        await until(() => app.eval('return document.querySelector(".pane-large .cm-searchMatch-selected")?.textContent'), 10000, 'the match shown');
        await field.sendKeys(Key.ESCAPE);
        await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.HOME).keyUp(Key.CONTROL).perform();
      }
      await content.sendKeys('Hi ');
      await until(async () => (await title(app)) === `● ${name} | vaxel`, 10000, 'dirty title');
      await menu(app, 'save');
      await until(async () => (await title(app)) === `${name} | vaxel`, 30000, 'saved');
      const written = readFileSync(path, 'utf8');
      assert.equal(written.length, text.length + 3);
      assert.ok(written === 'Hi ' + text, `${name}: only the typed text changed`);
    }
  } finally {
    await app.stop({ remove: true });
  }
});

test('a quick command is answered while a 50 MiB file is being read', async () => {
  const app = await startApp();
  try {
    await started(app);
    const big = join(app.work, 'big.md');
    writeFileSync(big, 'word '.repeat(10 * 1024 * 1024));
    const order = await app.driver.executeAsyncScript(
      `const [path, done] = arguments;
       const order = [];
       const read = window.vaxel.invoke('read_text_file', { path }).then((t) => order.push('read ' + t.length));
       const quick = window.vaxel.invoke('file_stat', { path }).then((s) => order.push('stat ' + s.size));
       Promise.all([read, quick]).then(() => done(order));`,
      big,
    );
    assert.deepEqual(order, ['stat 52428800', 'read 52428800']);
  } finally {
    await app.stop({ remove: true });
  }
});

test('the tree of a 100,000-file folder shows each file added, renamed or removed, though the folder keeps its times', async () => {
  const app = await startApp();
  try {
    await started(app);
    const folder = join(app.work, 'huge');
    mkdirSync(folder);
    for (let i = 0; i < 100_000; i++) writeFileSync(join(folder, `note-${String(i).padStart(6, '0')}.md`), '');
    app.answerDialogs([folder]);
    await app.focus();
    await menu(app, 'open_folder');
    const firstThree = () =>
      app.eval(`return [...document.querySelectorAll('#tree > li > button.tree-item')].slice(0, 3).map((b) => b.textContent)`);
    const shows = (names, what) =>
      until(async () => JSON.stringify(await firstThree()) === JSON.stringify(names), undefined, what).catch(async (error) => {
        throw new Error(`${error.message}: ${await firstThree()}`);
      });
    await shows(['note-000000.md', 'note-000001.md', 'note-000002.md'], 'first entries');
    // As on a file system whose folder times are whole seconds, or never change:
    // the folder's times after each change are those it had before.
    const { atime, mtime } = statSync(folder);
    const quietly = (change) => {
      change();
      utimesSync(folder, atime, mtime);
    };
    quietly(() => writeFileSync(join(folder, 'a-added.md'), ''));
    await shows(['a-added.md', 'note-000000.md', 'note-000001.md'], 'added file shown');
    quietly(() => renameSync(join(folder, 'a-added.md'), join(folder, 'b-renamed.md')));
    await shows(['b-renamed.md', 'note-000000.md', 'note-000001.md'], 'renamed file shown');
    quietly(() => {
      rmSync(join(folder, 'b-renamed.md'));
      rmSync(join(folder, 'note-000000.md'));
    });
    await shows(['note-000001.md', 'note-000002.md', 'note-000003.md'], 'removed files gone');
  } finally {
    await app.stop({ remove: true });
  }
});
