// Driving the program: menu accelerators on the real X keyboard, the command
// palette, the tree's context menu, the folder tree, folder search and the trash.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, until } from './harness.mjs';

const manyHits = Array.from({ length: 600 }, (_, i) => `needle line ${i}`).join('\n');

let app;
let folder;
before(async () => {
  app = await startApp({
    files: {
      'proj/b.md': '# B\nThe Ärger is here\n',
      'proj/A.md': '# A\n',
      'proj/sub/c.md': 'nothing to see\n',
      'proj/trash-me.md': 'bye\n',
      'proj/img.png': 'x',
      'big/many.md': manyHits,
    },
  });
  folder = join(app.work, 'proj');
});
after(async () => app && (await app.stop({ remove: true })));

const hasSidebar = () => app.eval(`return !document.getElementById('app').classList.contains('no-sidebar')`);
const treeNames = () =>
  app.eval(`return [...document.querySelectorAll('#tree > li > button.tree-item')].map((b) => b.textContent)`);

async function palette(text) {
  const body = await app.driver.findElement(By.css('body'));
  await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys('p').keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
  const input = await app.driver.findElement(By.css('#palette input'));
  await until(() => app.eval(`return document.getElementById('palette').open`), 5000, 'palette open');
  await input.sendKeys(text, Key.ENTER);
  return body;
}

test('a menu accelerator typed on the X keyboard runs its action', async () => {
  await app.focus();
  assert.equal(await hasSidebar(), true);
  await app.xdotool('key', '--clearmodifiers', 'ctrl+shift+l');
  await until(async () => !(await hasSidebar()), 5000, 'sidebar hidden by Ctrl+Shift+L');
  await app.xdotool('key', '--clearmodifiers', 'ctrl+shift+l');
  await until(hasSidebar, 5000, 'sidebar shown again');
  assert.equal(
    await app.eval(`return document.querySelector('[data-action="toggle_sidebar"]').getAttribute('aria-pressed')`),
    'true',
  );
});

test('menu accelerators never reach the page as keys; Ctrl+Shift+P does and opens the palette', async () => {
  await app.eval(`window.__keys = []; window.addEventListener('keydown', (e) => window.__keys.push(e.key), true)`);
  await app.focus();
  await app.xdotool('key', '--clearmodifiers', 'ctrl+shift+l');
  await until(async () => !(await hasSidebar()), 5000, 'sidebar hidden');
  await app.xdotool('key', '--clearmodifiers', 'ctrl+shift+p');
  await until(() => app.eval(`return document.getElementById('palette').open`), 5000, 'palette open');
  const keys = await app.eval(`return window.__keys`);
  assert.equal(keys.some((k) => k.toLowerCase() === 'l'), false, `keys seen: ${keys}`);
  assert.ok(keys.some((k) => k.toLowerCase() === 'p'));
  await app.xdotool('key', 'Escape');
  await until(async () => !(await app.eval(`return document.getElementById('palette').open`)), 5000, 'palette closed');
  await app.xdotool('key', '--clearmodifiers', 'ctrl+shift+l');
  await until(hasSidebar, 5000, 'sidebar shown');
});

test('the palette runs an action and opens a folder into the tree', async () => {
  app.answerDialogs([folder]);
  await palette('open folder');
  await until(async () => (await treeNames()).length === 4, 5000, 'tree listed');
  assert.deepEqual(await treeNames(), ['sub', 'A.md', 'b.md', 'trash-me.md']);
  assert.equal(await app.eval(`return document.getElementById('folder-name').textContent`), 'proj');
});

test('the tree picks up a file created by another program', async () => {
  await app.focus();
  writeFileSync(join(folder, 'a2.md'), 'new\n');
  // No event: the periodic refresh of a focused window finds it.
  await until(async () => (await treeNames()).includes('a2.md'), 5000, 'a2.md listed');
  assert.deepEqual(await treeNames(), ['sub', 'A.md', 'a2.md', 'b.md', 'trash-me.md']);
});

test('the context menu copies a path to the clipboard and the PRIMARY selection', async () => {
  const item = await app.driver.findElement(By.css(`#tree button[data-path="${join(folder, 'b.md')}"]`));
  await app.driver.actions().contextClick(item).perform();
  await until(() => app.eval(`return !document.getElementById('context-menu').hidden`), 5000, 'context menu');
  const entries = await app.eval(`return [...document.querySelectorAll('#context-menu button')].map((b) => b.textContent)`);
  assert.deepEqual(entries, ['Copy absolute path', 'Delete']);
  await app.driver.findElement(By.xpath(`//div[@id='context-menu']//button[.='Copy absolute path']`)).click();
  await until(async () => (await app.invoke('clipboard_get')).value === join(folder, 'b.md'), 5000, 'clipboard');
  assert.equal((await app.invoke('primary_get')).value, join(folder, 'b.md'));
  assert.equal(await app.eval(`return document.getElementById('context-menu').hidden`), true);
});

test('search finds hits case-insensitively and reports truncation', async () => {
  // File, Search in folder (Ctrl+Shift+H) shows the Search tab with its input focused.
  await app.focus();
  await app.xdotool('key', '--clearmodifiers', 'ctrl+shift+h');
  await until(() => app.eval(`return document.activeElement.id === 'folder-search-input'`), 5000, 'search input focused');
  assert.equal(await app.eval(`return document.getElementById('panel-search').hidden`), false);
  const input = await app.driver.findElement(By.id('folder-search-input'));
  await input.sendKeys('ärger', Key.ENTER);
  const status = () => app.eval(`return document.getElementById('folder-search-status').textContent`);
  await until(async () => (await status()) === '1 result in 1 file', 10000, 'one hit');
  assert.equal(await app.eval(`return document.querySelector('.search-hit .text').textContent`), 'The Ärger is here');

  app.answerDialogs([join(app.work, 'big')]);
  await palette('open folder');
  await until(async () => (await treeNames()).includes('many.md'), 5000, 'big folder listed');
  await app.eval(`document.querySelector('#sidebar .tab[data-tab="search"]').click()`);
  const again = await app.driver.findElement(By.id('folder-search-input'));
  await again.clear();
  await again.sendKeys('needle', Key.ENTER);
  await until(async () => (await status()) === '500+ results in 1 file (partial)', 10000, 'truncated search');

  // A hit opens its file at that hit: the find bar's current match is the clicked line's.
  await app.eval(`document.querySelectorAll('.search-hit')[299].click()`);
  const count = () => app.eval(`return document.getElementById('search-count').textContent + (document.getElementById('search-bar')?.hidden ? ' (bar hidden)' : '')`);
  await until(async () => (await count()) === '300/600', 10000, 'current match 300/600').catch(async (error) => {
    throw new Error(`${error.message}: ${await count()}`);
  });
});

test('Delete moves a file to the freedesktop trash, then closes its dirty pane without asking', async () => {
  app.answerDialogs([folder]);
  await palette('open folder');
  const path = join(folder, 'trash-me.md');
  await until(async () => (await treeNames()).includes('trash-me.md'), 5000, 'tree listed');
  await app.driver.findElement(By.css(`#tree button[data-path="${path}"]`)).click();
  const title = () => app.eval(`return document.querySelector('.pane.active .pane-title').textContent`);
  await until(async () => (await title()) === 'trash-me.md', 5000, 'file opened');
  await app.driver.findElement(By.css('.pane.active .ProseMirror')).sendKeys(Key.END, ' edited');
  await until(async () => (await title()) === '● trash-me.md', 5000, 'pane dirty');
  const dialogsBefore = app.dialogLog().length;
  const item = await app.driver.findElement(By.css(`#tree button[data-path="${path}"]`));
  await app.driver.actions().contextClick(item).perform();
  await app.driver.findElement(By.xpath(`//div[@id='context-menu']//button[.='Delete']`)).click();
  const question = await until(() => app.eval(`return document.querySelector('.confirm-overlay p')?.textContent`), 5000, 'question');
  assert.equal(question, 'Move trash-me.md to the trash?');
  await app.driver.findElement(By.css('.confirm-overlay button.danger')).click();
  await until(() => !existsSync(path), 5000, 'file moved');
  assert.ok(existsSync(join(app.dir, 'data', 'Trash', 'files', 'trash-me.md')));
  assert.ok(existsSync(join(app.dir, 'data', 'Trash', 'info', 'trash-me.md.trashinfo')));
  await until(async () => !(await treeNames()).includes('trash-me.md'), 5000, 'tree refreshed');
  await until(async () => (await title()) === 'Untitled', 5000, 'pane closed');
  assert.equal(app.dialogLog().length, dialogsBefore, 'no unsaved-changes question');
  assert.equal(existsSync(path), false, 'nothing saved back');
});
