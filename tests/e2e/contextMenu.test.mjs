// The editor's right-click menu in the real program: a spelling suggestion
// from the installed dictionaries replaces the word, and table editing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);

/** Window coordinates of the middle of `word` in the active editor. */
function wordPoint(app, word) {
  return app.eval(
    `const root = document.querySelector('.pane.active .ProseMirror');
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     for (let n = walker.nextNode(); n; n = walker.nextNode()) {
       const at = n.data.indexOf(arguments[0]);
       if (at < 0) continue;
       const range = document.createRange();
       range.setStart(n, at);
       range.setEnd(n, at + arguments[0].length);
       const r = range.getBoundingClientRect();
       return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
     }
     return null;`,
    word,
  );
}

async function rightClick(app, point) {
  const { Button } = await import('selenium-webdriver');
  await app.driver.actions().move({ x: point.x, y: point.y, origin: 'viewport' }).press(Button.RIGHT).release(Button.RIGHT).perform();
}

/** Clicks the menu entry with this label (sub-menus included, once shown). */
function clickEntry(app, label) {
  return until(
    () =>
      app.eval(
        `const b = [...document.querySelectorAll('#context-menu button')].find((b) => b.querySelector('.label')?.textContent === arguments[0] && b.offsetParent);
         if (!b) return false;
         b.click();
         return true;`,
        label,
      ),
    5000,
    `menu entry ${label}`,
  );
}

const menuLabels = (app) =>
  app.eval(`const m = document.getElementById('context-menu');
    return m.hidden ? null : [...m.children].map((c) => c.className === 'title' ? '#' + c.textContent : c.textContent);`);

async function openDocument(markdown) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'c.md');
  const app = await startApp({ dir, files: { 'c.md': markdown }, args: [path] });
  await started(app);
  await app.focus();
  await until(() => wordPoint(app, markdown.match(/\w+/)[0]), 10000, 'document shown');
  return { app, path };
}

test('misspelt words of an opened document are underlined; a suggestion picked from the menu replaces the one under the pointer', async () => {
  const text = 'Some speling here, `speling` and https://example.org/speling.\n';
  const { app, path } = await openDocument(text);
  try {
    // Underlined without typing, and never in inline code or an address.
    const underlined = () => app.eval('return [...document.querySelectorAll(".pane.active .spell-error")].map((e) => e.textContent)');
    await until(async () => (await underlined()).length > 0, 10000, 'underlined word');
    assert.deepEqual(await underlined(), ['speling']);
    await rightClick(app, await wordPoint(app, 'speling'));
    await until(async () => (await menuLabels(app))?.[0] === '#Suggestions', 10000, 'suggestions in the menu');
    const labels = await menuLabels(app);
    assert.ok(labels.includes('spelling'), JSON.stringify(labels));
    assert.equal(labels[0], '#Suggestions');
    // Entries read as their label followed by their keys (BoldCtrl+B).
    assert.ok(labels.some((l) => l.startsWith('Bold')) && !labels.some((l) => l.startsWith('Table')), JSON.stringify(labels));
    await clickEntry(app, 'spelling');
    assert.equal(await app.eval('return document.getElementById("context-menu").hidden'), true);
    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8') === text.replace('Some speling', 'Some spelling'), 5000, 'saved correction');
    await until(async () => (await underlined()).length === 0, 10000, 'underline gone');
  } finally {
    await app.stop({ remove: true });
  }
});

test('the Table sub-menu adds a row below the right-clicked cell', async () => {
  const { app, path } = await openDocument('Numbers:\n\n| name | value |\n| ---- | ----- |\n| alpha | one |\n');
  try {
    await rightClick(app, await wordPoint(app, 'alpha'));
    await until(async () => (await menuLabels(app))?.some((l) => l.startsWith('Table')), 10000, 'the Table entry');
    await clickEntry(app, 'Table');
    await clickEntry(app, 'Row below');
    await until(() => app.eval('return document.querySelectorAll(".pane.active table tr").length === 3'), 5000, 'a new row');
    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8').trim().split('\n').filter((l) => l.startsWith('|')).length === 4, 5000, 'saved table');
    // Only the new row is written anew: the author's rows stay as they were.
    assert.equal(readFileSync(path, 'utf8'), 'Numbers:\n\n| name | value |\n| ---- | ----- |\n| alpha | one |\n| | |\n');
  } finally {
    await app.stop({ remove: true });
  }
});
