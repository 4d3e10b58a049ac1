// Open, optionally edit, and save a document through the program's own
// actions, as the round-trip test and the round-trip benchmark do.
import { statSync, utimesSync } from 'node:fs';
import { basename } from 'node:path';
import { until } from './harness.mjs';

const OLD_TIME = new Date('2001-01-01T00:00:00Z');

const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);
const title = (app) => app.eval('return document.title');

/**
 * Opens `path` with File > Open (the dialog answered with the path), runs
 * `edit` when given, then File > Save, and waits until the file was written.
 */
export async function openAndSave(app, path, edit, timeout = 60000) {
  const name = basename(path);
  app.answerDialogs([path]);
  await menu(app, 'open');
  await until(async () => (await title(app)) === `${name} | vaxel`, timeout, `${name} open`);
  if (edit) {
    await edit();
    await until(async () => (await title(app)).startsWith('● '), timeout, `${name} dirty`);
  }
  // An old modification time makes the program's write visible, whatever the clock's resolution.
  utimesSync(path, OLD_TIME, OLD_TIME);
  await menu(app, 'save');
  await until(() => statSync(path).mtimeMs > OLD_TIME.getTime(), timeout, `${name} saved`);
  await until(async () => (await title(app)) === `${name} | vaxel`, timeout, `${name} clean`);
}

/** Puts the caret right after the first `needle` in the active editor and types `text` on the keyboard. */
export async function typeAfter(app, needle, text) {
  const placed = await app.eval(
    `const root = document.querySelector('.pane.active .ProseMirror');
     const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
     for (let node = walker.nextNode(); node; node = walker.nextNode()) {
       const at = node.data.indexOf(arguments[0]);
       if (at < 0) continue;
       root.focus();
       node.parentElement.scrollIntoView({ block: 'center' });
       document.getSelection().collapse(node, at + arguments[0].length);
       return true;
     }
     return false;`,
    needle,
  );
  if (!placed) throw new Error(`"${needle}" is not in the editor`);
  // Let the editor take the selection from the page before the key arrives.
  await app.eval('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))');
  await app.driver.actions().sendKeys(text).perform();
}
