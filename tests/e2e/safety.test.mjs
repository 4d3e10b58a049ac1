// Nothing typed is lost: dirtiness decided at the moment it matters, saves that
// overlap typing, the program's own writes, the web process ending, save-dialog
// names without an extension, unreadable names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { startApp, until } from './harness.mjs';

const run = promisify(execFile);
const started = (app) => until(() => app.eval('return document.documentElement.dataset.startupDone'), 30000, 'start-up');
const title = (app) => app.eval('return document.title');
const paneText = (app) => app.eval('return document.querySelector(".pane.active .ProseMirror").textContent');
const toast = (app) => app.eval('const t = document.getElementById("toast"); return t.hidden ? "" : t.textContent');
const menu = (app, id) => app.eval('window.__vaxel.dispatch("menu", arguments[0])', id);
const barShown = (app) => app.eval('return [...document.querySelectorAll(".external-change")].some((b) => !b.hidden)');

/** Puts the caret at the end of the active pane's last paragraph. */
async function caretToEnd(app) {
  const { By } = await import('selenium-webdriver');
  const paras = await app.driver.findElements(By.css('.pane.active .ProseMirror p'));
  await paras[paras.length - 1].click();
  await app.xdotool('key', 'ctrl+End');
}

/**
 * Types a burst on the real keyboard, faster than a loaded page takes the keys in,
 * and presses `keys` right after the last character, well within the editor's
 * 200 ms change report: some of the typing is still on its way to the page then.
 */
function typeThenPress(app, text, keys) {
  return run('sh', ['-c', 'xdotool type --delay 5 "$1" && xdotool key "$2"', 'sh', text, keys], {
    env: { ...process.env, DISPLAY: app.display },
  });
}

/** A new test folder holding `files`, for a run that opens the first one from the command line. */
function folderWith(files) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-e2e-'));
  return { dir, path: (name) => join(dir, 'work', name), files };
}

test('Ctrl+W and Ctrl+Q pressed at once after typing act after all of it: ask, or save it all', async () => {
  const f = folderWith({ 'a.md': 'start\n' });
  const app = await startApp({ dir: f.dir, files: f.files });
  try {
    await started(app);
    await app.focus();
    await caretToEnd(app);
    // Untitled: one xdotool call, so the accelerator follows the keys at once.
    await app.answerDialogs([false]);
    await typeThenPress(app, 'draft', 'ctrl+w');
    await until(() => app.dialogLog().length === 1, 5000, 'the close question');
    assert.equal(app.dialogLog()[0].message, 'Untitled has unsaved changes. Discard them?');
    await until(async () => /draft/.test(await paneText(app)), 3000, 'the text kept');
    await app.answerDialogs([false]);
    await typeThenPress(app, 'more', 'ctrl+q');
    await until(() => app.dialogLog().length === 2, 5000, 'the quit question');
    assert.equal(app.dialogLog()[1].message, 'You have unsaved changes. Discard them?');
    await until(async () => /draftmore/.test(await paneText(app)), 3000, 'the text kept');

    // A file pane with autosave on: all of the typing is saved, with no question,
    // and none of it lands in the emptied pane. A question would be answered Cancel.
    await app.answerDialogs([f.path('a.md'), true]);
    await menu(app, 'open');
    await until(async () => (await title(app)) === 'a.md | vaxel', 10000, 'a.md open');
    await caretToEnd(app);
    const asked = app.dialogLog().length;
    await app.answerDialogs([false]);
    await typeThenPress(app, ' closed', 'ctrl+w');
    await until(async () => (await title(app)) === 'Untitled | vaxel', 10000, 'pane emptied');
    assert.equal(readFileSync(f.path('a.md'), 'utf8'), 'start closed\n');
    assert.equal(await paneText(app), '');
    assert.equal(app.dialogLog().length, asked);
    await app.answerDialogs([f.path('a.md')]);
    await menu(app, 'open');
    await until(async () => (await title(app)) === 'a.md | vaxel', 10000, 'a.md open again');
    await caretToEnd(app);
    await app.answerDialogs([false]);
    await typeThenPress(app, ' quit', 'ctrl+q');
    await app.ended(15000);
    assert.deepEqual(app.dialogLog().slice(asked).map((d) => d.message), [undefined], 'only the open dialog');
    assert.equal(readFileSync(f.path('a.md'), 'utf8'), 'start closed quit\n');
  } finally {
    await app.stop({ remove: true });
  }
});

test('Ctrl+/ right after typing switches source mode in either editor, with all of the typing in it', async () => {
  // In an editable part of the page the web view's own binding for Ctrl+/ is "select all".
  const f = folderWith({ 'a.md': 'start\n' });
  const app = await startApp({ dir: f.dir, files: f.files, args: [f.path('a.md')] });
  const source = (app) =>
    app.eval('const s = document.querySelector(".pane.active .pane-source"); return s.hidden ? null : s.textContent');
  try {
    await started(app);
    await until(async () => (await title(app)) === 'a.md | vaxel', 10000, 'a.md open');
    await app.focus();
    await caretToEnd(app);
    await typeThenPress(app, ' one', 'ctrl+slash');
    await until(async () => /^start one\s*$/.test((await source(app)) ?? ''), 10000, 'source mode with the typing');
    await typeThenPress(app, 'two', 'ctrl+slash');
    await until(async () => (await source(app)) === null, 10000, 'back from source mode');
    assert.match(await paneText(app), /two/);
    assert.match(await paneText(app), /start one/);
  } finally {
    await app.stop({ remove: true });
  }
});

test('typing during a slow save leaves the pane dirty; autosave saves it next', async () => {
  const f = folderWith({ 'a.md': 'one\n' });
  const app = await startApp({ dir: f.dir, files: f.files, args: [f.path('a.md'), '--test-write-delay=2500'] });
  try {
    await started(app);
    await app.focus();
    await caretToEnd(app);
    await app.xdotool('type', '--delay', '40', ' two');
    await until(async () => /one two/.test(await paneText(app)), 10000, 'the typing');
    await typeThenPress(app, '', 'ctrl+s');
    await app.xdotool('type', '--delay', '40', ' three');
    await until(() => readFileSync(f.path('a.md'), 'utf8') === 'one two\n', 10000, 'the first save');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await title(app), '● a.md | vaxel');
    assert.match(await paneText(app), /one two three/);
    await until(() => readFileSync(f.path('a.md'), 'utf8') === 'one two three\n', 15000, 'the autosave');
    await until(async () => (await title(app)) === 'a.md | vaxel', 5000, 'clean at last');
    assert.equal(await barShown(app), false);
  } finally {
    await app.stop({ remove: true });
  }
});

test('the program\'s own autosaves of a 1 MB document never raise the outside-change bar', async () => {
  let doc = '';
  for (let i = 0; doc.length < 1_000_000; i++) doc += `## Section ${i}\n\nSome text of paragraph ${i}, long enough to be a real paragraph of prose.\n\n`;
  const f = folderWith({ 'big.md': doc });
  const app = await startApp({ dir: f.dir, files: f.files, args: [f.path('big.md')] });
  try {
    await started(app);
    await until(async () => (await title(app)) === 'big.md | vaxel', 60000, 'big.md open');
    await app.focus();
    await caretToEnd(app);
    // Type, then pause until the autosave has written it, watching the bar the
    // whole time; a false bar would also stop the autosave.
    let sawBar = false;
    for (let round = 0; round < 3; round++) {
      await app.xdotool('type', '--delay', '40', ` r${round}`);
      const deadline = Date.now() + 60000;
      while (!readFileSync(f.path('big.md'), 'utf8').includes(` r${round}`)) {
        sawBar ||= await barShown(app);
        assert.ok(!sawBar, `the outside-change bar appeared in round ${round}`);
        assert.ok(Date.now() < deadline, `no autosave in round ${round}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    }
    for (let i = 0; i < 20; i++) {
      sawBar ||= await barShown(app);
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(sawBar, false);
  } finally {
    await app.stop({ remove: true });
  }
});

test('when the web process is killed the page comes back with a notice, and the old page\'s shells end', async () => {
  const f = folderWith({ 'a.md': 'kept on disk\n' });
  const app = await startApp({ dir: f.dir, files: f.files, args: [f.path('a.md')] });
  const windowName = async () =>
    (await run('xdotool', ['search', '--onlyvisible', '--class', 'vaxel', 'getwindowname'], {
      env: { ...process.env, DISPLAY: app.display },
    })).stdout.trim();
  try {
    await started(app);
    await app.focus();
    await caretToEnd(app);
    await app.xdotool('type', '--delay', '40', ' unsaved');
    await until(async () => (await windowName()) === '\u25CF a.md | vaxel', 10000, 'the dirty title');
    const pid = await app.pid();
    // A terminal of the page about to end: its shell is the program's child that is no WebKit process.
    assert.ok((await app.invoke('term_start', { id: 0, cwd: null, rows: 5, cols: 20 })).ok);
    const children = async () => (await run('ps', ['-o', 'pid=,comm=', '--ppid', String(pid)])).stdout.trim().split('\n');
    const shells = (await children()).filter((l) => !/WebKit/.test(l)).map((l) => l.trim().split(/\s+/)[0]);
    assert.equal(shells.length, 1, (await children()).join('; '));
    const { stdout } = await run('pgrep', ['-P', String(pid), 'WebKitWebProces']);
    const webProcesses = stdout.trim().split('\n').filter(Boolean);
    assert.ok(webProcesses.length >= 1);
    for (const p of webProcesses) process.kill(Number(p), 'SIGKILL');
    // WebDriver's session ends with the web process; the window's title shows
    // the page starting again and opening the document clean from disk.
    await until(async () => (await windowName()) === 'a.md | vaxel', 30000, 'the page to start again');
    const running = (p) => {
      try {
        return !/^\S+ \(.*\) Z/.test(readFileSync(`/proc/${p}/stat`, 'utf8'));
      } catch {
        return false;
      }
    };
    await until(() => !running(shells[0]), 10000, `shell ${shells[0]} to end`);
  } finally {
    await app.stop({ remove: true });
  }
});

test('a save-dialog name without an extension gets ".md"; an existing one is asked about', async () => {
  const f = folderWith({ 'old.md': 'old\n' });
  const app = await startApp({ dir: f.dir, files: f.files });
  try {
    await started(app);
    await app.focus();
    await caretToEnd(app);
    await app.xdotool('type', '--delay', '1', 'fresh words');
    await until(async () => /fresh words/.test(await paneText(app)), 5000, 'the typing');
    await app.answerDialogs([f.path('notes')]);
    await menu(app, 'save');
    await until(() => existsSync(f.path('notes.md')), 5000, 'notes.md');
    assert.equal(readFileSync(f.path('notes.md'), 'utf8'), 'fresh words\n');
    await until(async () => (await title(app)) === 'notes.md | vaxel', 5000, 'titled notes.md');

    // "old" completes to a file that exists: the user is asked, Cancel writes nothing.
    await app.answerDialogs([f.path('old'), false]);
    await menu(app, 'save_as');
    await until(() => app.dialogLog().length === 3, 5000, 'the replace question');
    assert.equal(app.dialogLog()[2].message, '\u201Cold.md\u201D already exists. Replace it?');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(readFileSync(f.path('old.md'), 'utf8'), 'old\n');
    assert.equal(await title(app), 'notes.md | vaxel');
  } finally {
    await app.stop({ remove: true });
  }
});

test('a file whose name is not valid UTF-8 says why it cannot be opened', async () => {
  const f = folderWith({ 'ok.md': 'fine\n' });
  const app = await startApp({ dir: f.dir, files: f.files });
  try {
    await started(app);
    writeFileSync(Buffer.concat([Buffer.from(f.path('caf')), Buffer.from([0xe9]), Buffer.from('.md')]), 'latin-1 name\n');
    const listed = await app.invoke('list_dir', { path: join(f.dir, 'work') });
    const entry = listed.value.find((e) => e.name.startsWith('caf'));
    assert.equal(entry.name, 'caf\uFFFD.md');
    await app.answerDialogs([join(f.dir, 'work')]);
    await menu(app, 'open_folder');
    await until(() => app.eval('return document.querySelectorAll("#tree button.tree-item").length === 2'), 5000, 'the tree');
    await app.eval('[...document.querySelectorAll("#tree button.tree-item")].find((b) => b.textContent.includes("caf")).click()');
    await until(async () => (await toast(app)).includes('not valid UTF-8'), 5000, 'the reason');
    assert.equal(
      await toast(app),
      `${entry.path}: the file name is not valid UTF-8 and cannot be opened by vaxel; rename the file`,
    );
  } finally {
    await app.stop({ remove: true });
  }
});
