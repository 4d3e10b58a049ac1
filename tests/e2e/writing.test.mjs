// Writing aids in the real program: formulas typed with dollars and saved with
// them, spelling suggestions from the installed dictionaries, source mode.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SOURCE_VIEW, startApp, until } from './harness.mjs';

const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 20000, 'start-up');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);

/** Clicks into the last paragraph of the active editor and types at its end. */
async function typeAtEnd(app, text) {
  const { By } = await import('selenium-webdriver');
  const para = await app.driver.findElement(By.css('.pane.active .ProseMirror > p:last-of-type'));
  await para.click();
  await app.driver.actions().sendKeys(text).perform();
}

test('a formula typed with dollars renders, the typing goes on after it, it opens on click, and is saved with its dollars', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 'm.md');
  const app = await startApp({ dir, files: { 'm.md': 'Prices $5 and $10 stay text.\n\nx\n' }, args: [path] });
  try {
    await started(app);
    await app.focus();
    assert.equal(await app.eval('return document.querySelectorAll(".pane.active .math-node").length'), 0);

    // The key after the closing dollar writes on after the formula; it does not replace it.
    await typeAtEnd(app, ' Area $x^2$ is small');
    await until(() => app.eval('return !!document.querySelector(".pane.active .math-inline .katex")'), 5000, 'rendered formula');
    assert.match(await app.eval('return document.querySelector(".pane.active .math-inline .katex").textContent'), /x2/);

    await menu(app, 'save');
    await until(() => readFileSync(path, 'utf8').includes('$x^2$'), 5000, 'saved formula');
    assert.equal(readFileSync(path, 'utf8'), 'Prices $5 and $10 stay text.\n\nx Area $x^2$ is small\n');

    await app.eval('document.querySelector(".pane.active .math-inline").click()');
    await until(() => app.eval('return document.querySelector(".pane.active .math-inline").classList.contains("editing")'), 3000, 'open field');
    assert.equal(await app.eval('return document.querySelector(".pane.active .math-inline .math-source").value'), 'x^2');
  } finally {
    await app.stop({ remove: true });
  }
});

test('spell_suggest answers from the installed English and Italian dictionaries', async () => {
  const app = await startApp();
  try {
    await started(app);
    const suggest = (word, languages) => app.invoke('spell_suggest', { word, languages });
    const english = await suggest('speling', ['en_US']);
    assert.ok(english.ok && english.value.includes('spelling'), JSON.stringify(english));
    const italian = await suggest('perchè', ['it_IT']);
    assert.ok(italian.ok && italian.value.includes('perché'), JSON.stringify(italian));
    assert.deepEqual((await suggest('perché', ['it_IT', 'en_US'])).value, []);
    for (const hostile of [['../x'], ['en_US/..'], ['en-US']]) assert.deepEqual((await suggest('speling', hostile)).value, []);
    assert.deepEqual((await suggest('q'.repeat(400), ['en_US'])).value, []);
    assert.deepEqual(await app.invoke('set_spellcheck', { languages: ['en_US'] }), { ok: true, value: null });

    // spell_check answers the words no dictionary accepts, for the page's underlining.
    const check = await app.invoke('spell_check', { words: ['speling', 'spelling', 'perché', 'perchè'], languages: ['it_IT', 'en_US'] });
    assert.deepEqual(check.value, ['speling', 'perchè']);
    // The page marks misspellings itself; the web view's own underlining stays off, the language hinted.
    assert.deepEqual(
      await app.eval('const e = document.querySelector(".pane.active .pane-editor"); return [e.spellcheck, e.lang]'),
      [false, 'en'],
    );
  } finally {
    await app.stop({ remove: true });
  }
});

test('source mode keeps the caret both ways and leaves an unedited document untouched', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  const path = join(dir, 'work', 's.md');
  const text = '# Title\n\nalpha beta gamma delta\n\nsecond **paragraph** here and more\n';
  const app = await startApp({ dir, files: { 's.md': text }, args: [path] });
  try {
    await started(app);
    await app.focus();
    // The caret after "second para" in the editor.
    // The editor reads the new selection on the event, before this script returns.
    await app.eval(`const p = document.querySelectorAll('.pane.active .ProseMirror > p')[1];
      p.focus(); getSelection().collapse(p.querySelector('strong').firstChild, 4);
      document.dispatchEvent(new Event('selectionchange'));`);
    await menu(app, 'source');
    // Entered once the source view's module is in: it loads after the first paint.
    await until(() => app.eval(`return !!${SOURCE_VIEW}.hasFocus`), 10000, 'source mode');
    const source = await app.eval(`const view = ${SOURCE_VIEW}; const value = view.state.doc.toString();
      return { hidden: document.querySelector('.pane.active .pane-source').hidden, focused: view.hasFocus, value,
        before: value.slice(0, view.state.selection.main.from) }`);
    assert.equal(source.hidden, false);
    assert.equal(source.focused, true);
    assert.equal(source.value, text);
    assert.ok(source.before.endsWith('second **para'), source.before);

    // The caret after "alpha beta" in the source comes back after "alpha beta" in the editor.
    await app.eval(`const view = ${SOURCE_VIEW};
      const at = view.state.doc.toString().indexOf('alpha beta') + 10; view.dispatch({ selection: { anchor: at } });`);
    await menu(app, 'source');
    const back = await app.eval(`const sel = getSelection(); const block = sel.anchorNode.parentElement.closest('p');
      const r = document.createRange(); r.setStart(block, 0); r.setEnd(sel.anchorNode, sel.anchorOffset);
      return { text: r.toString(), hidden: document.querySelector('.pane.active .pane-source').hidden, title: document.title }`);
    assert.deepEqual(back, { text: 'alpha beta', hidden: true, title: 's.md | vaxel' });
    assert.equal(readFileSync(path, 'utf8'), text);
  } finally {
    await app.stop({ remove: true });
  }
});

test('source mode keeps CRLF and mixed line ends byte for byte; typing there is one undo step and changes only its line', async () => {
  const files = {
    'crlf.md': '# Title\r\n\r\nfirst line here\r\n\r\nsecond line here\r\n',
    'mixed.md': '# Title\n\r\nfirst line here\r\n\nsecond line here\n\r\n- item\r\n',
  };
  const app = await startApp({ files });
  const { Key } = await import('selenium-webdriver');
  const title = () => app.eval('return document.title');
  const sourceValue = () => app.eval(`return ${SOURCE_VIEW}.state.doc.toString()`);
  try {
    await started(app);
    await app.focus();
    for (const [name, bytes] of Object.entries(files)) {
      const path = join(app.work, name);
      await app.answerDialogs([path]);
      await menu(app, 'open');
      await until(async () => (await title(app)) === `${name} | vaxel`, 10000, `${name} open`);

      // In and out unedited, then saved: the file's bytes as they were.
      await menu(app, 'source');
      await until(() => app.eval(`return !!${SOURCE_VIEW}.hasFocus`), 10000, 'source mode');
      assert.equal(await sourceValue(), bytes.replace(/\r\n?/g, '\n'));
      await menu(app, 'source');
      await menu(app, 'save');
      await menu(app, 'source');
      await until(() => app.eval(`return !!${SOURCE_VIEW}.hasFocus`), 10000, 'source mode again');
      assert.equal(readFileSync(path, 'latin1'), bytes);

      // Typed keys after "first line": the pane turns dirty, one Ctrl+Z takes the burst back and it is clean again.
      await app.eval(`const view = ${SOURCE_VIEW}; const at = view.state.doc.toString().indexOf('first line') + 10;
        view.dispatch({ selection: { anchor: at } });`);
      await app.driver.actions().sendKeys(' typed').perform();
      await until(async () => (await title(app)) === `● ${name} | vaxel`, 10000, 'dirty');
      assert.ok((await sourceValue()).includes('first line typed here'));
      // Tab is not text here: it leaves the field.
      await app.driver.actions().sendKeys(Key.TAB).perform();
      assert.ok(!(await sourceValue()).includes('\t'));
      await app.eval(`${SOURCE_VIEW}.focus()`);
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('z').keyUp(Key.CONTROL).perform();
      await until(async () => (await title(app)) === `${name} | vaxel`, 10000, 'clean after the undo');
      assert.ok((await sourceValue()).includes('first line here'));
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys('y').keyUp(Key.CONTROL).perform();
      await until(async () => (await sourceValue()).includes('first line typed here'), 10000, 'redone');

      // Saved from source mode: only the typed text differs, every line end as it was.
      await menu(app, 'save');
      await until(() => readFileSync(path, 'latin1') !== bytes, 10000, 'saved');
      assert.equal(readFileSync(path, 'latin1'), bytes.replace('first line here', 'first line typed here'));
      await menu(app, 'source');
    }
  } finally {
    await app.stop({ remove: true });
  }
});
