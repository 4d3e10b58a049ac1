// Terminals inside the window: real shells on pseudo terminals, driven through the panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import { startApp, until } from './harness.mjs';

let app;
before(async () => {
  app = await startApp({ env: { SHELL: '/bin/bash', PS1: '$ ' }, files: { 'doc.md': '# Doc\n', 'proj/readme.md': 'x', 'other/readme.md': 'y' } });
  // Every term-exit the page sees, in order.
  await app.eval(`window.__exits = []; window.vaxel.listen('term-exit', (e) => window.__exits.push(e));`);
});
after(async () => app && (await app.stop({ remove: true })));

/** The visible text of terminal cell `index`, one line per row. */
function screen(index = 0) {
  return app.eval(
    `const cell = document.querySelectorAll('#terminal-grid .terminal-cell:not(.browser-cell)')[arguments[0]];
     const rows = cell && cell.querySelector('.xterm-rows');
     return rows ? Array.from(rows.children).map((r) => r.textContent).join('\\n') : null;`,
    index,
  );
}

const cellCount = () => app.eval(`return document.querySelectorAll('#terminal-grid .terminal-cell:not(.browser-cell)').length`);

async function typeInto(index, ...keys) {
  const fields = await app.driver.findElements(By.css('#terminal-grid .terminal-cell .xterm-helper-textarea'));
  await fields[index].sendKeys(...keys);
}

async function waitScreen(index, pattern, ms = 10000) {
  return until(async () => pattern.test((await screen(index)) ?? '') && (await screen(index)), ms, `${pattern} in terminal ${index}`);
}

async function openFirstTerminal() {
  if ((await cellCount()) === 0) await app.driver.findElement(By.id('terminal-toggle')).click();
  await until(async () => (await cellCount()) === 1, 5000, 'a terminal cell');
  await waitScreen(0, /[$#]\s*$/m);
}

test('echo hi, then exit closes the cell with one term-exit', async () => {
  await openFirstTerminal();
  assert.deepEqual(
    await app.eval(`const b = document.getElementById('terminal-toggle'); return [b.getAttribute('aria-pressed'), b.getAttribute('aria-label')]`),
    ['true', 'Toggle terminal'],
  );
  // Below the last row, where the rows do not fill the cell, the terminal's own background shows.
  assert.equal(
    await app.eval(`const c = document.querySelector('#terminal-grid .terminal-cell');
      return getComputedStyle(c.querySelector('.xterm-viewport')).backgroundColor === getComputedStyle(c).backgroundColor`),
    true,
  );
  await typeInto(0, 'echo h', "''", 'i', Key.ENTER);
  await waitScreen(0, /^hi\s*$/m);
  await typeInto(0, 'exit', Key.ENTER);
  await until(async () => (await cellCount()) === 0, 5000, 'the cell to close');
  const exits = await app.eval('return window.__exits');
  assert.equal(exits.length, 1);
  assert.deepEqual(Object.keys(exits[0]), ['id', 'generation']);
  assert.equal(exits[0].id, 0);
  // The last terminal gone, the panel hides.
  assert.equal(await app.eval(`return document.getElementById('terminal-panel').hidden`), true);
});

test('three terminals at once, a fourth refused', async () => {
  await openFirstTerminal();
  for (const expected of [2, 3]) {
    await app.driver.findElement(By.css('#terminal-grid .terminal-split')).click();
    await until(async () => (await cellCount()) === expected, 5000, `${expected} cells`);
  }
  for (let i = 0; i < 3; i++) await waitScreen(i, /[$#]\s*$/m);
  assert.deepEqual(
    await app.eval(`return Array.from(document.querySelectorAll('#terminal-grid .terminal-split')).map((b) => b.disabled)`),
    [true, true, true],
  );
  assert.equal(await app.eval(`return document.querySelectorAll('#terminal-grid .terminal-divider').length`), 2);
  const refused = await app.invoke('term_start', { id: 3, cwd: null, rows: 10, cols: 10 });
  assert.deepEqual(refused, { ok: false, error: 'terminal 3: at most 3 terminals' });
  // Closing two gives the "+" buttons back.
  for (let i = 0; i < 2; i++) await app.driver.findElement(By.css('#terminal-grid .terminal-cell:last-child .terminal-close')).click();
  await until(async () => (await cellCount()) === 1, 5000, 'one cell left');
  assert.equal(await app.eval(`return document.querySelector('#terminal-grid .terminal-split').disabled`), false);
});

test('stty size follows the grid when the font size changes', async () => {
  await openFirstTerminal();
  await typeInto(0, Key.chord(Key.CONTROL, '0'));
  await typeInto(0, 'clear; stty size', Key.ENTER);
  const before = (await waitScreen(0, /^\d+ \d+\s*$/m)).match(/^(\d+) (\d+)\s*$/m);
  for (let i = 0; i < 6; i++) await typeInto(0, Key.chord(Key.CONTROL, '='));
  assert.equal(await app.eval(`return localStorage.getItem('terminalFontSize')`), '19');
  await typeInto(0, 'clear; stty size', Key.ENTER);
  const after = (await until(async () => {
    const m = ((await screen(0)) ?? '').match(/^(\d+) (\d+)\s*$/m);
    return m && m[2] !== before[2] ? m : null;
  }, 10000, 'a new size')).slice(1).map(Number);
  assert.ok(after[0] < Number(before[1]) && after[1] < Number(before[2]), `${before.slice(1)} → ${after}`);
  // The shell's grid is exactly what the page shows.
  const shown = await app.eval(
    `const rows = document.querySelector('#terminal-grid .xterm-rows'); return rows.children.length`,
  );
  assert.equal(after[0], shown);
  await typeInto(0, Key.chord(Key.CONTROL, '0'));
});

test('Ctrl+N/O/S/W/P/Q with the terminal focused go to the shell as control characters, and the window acts on none', async () => {
  await openFirstTerminal();
  // Raw mode: the line discipline passes every byte on, so od shows exactly what arrived.
  await typeInto(0, 'clear; stty raw -echo; head -c 6 | od -An -c; stty sane', Key.ENTER);
  await until(async () => (await app.invoke('term_foreground', { id: 0 })).value !== null, 10000, 'head waiting');
  await app.focus();
  await app.eval(`document.querySelector('#terminal-grid .xterm-helper-textarea').focus()`);
  const dialogsBefore = app.dialogLog().length;
  const panes = () => app.eval('return document.querySelectorAll("#panes .pane").length');
  const panesBefore = await panes();
  for (const key of ['n', 'o', 's', 'w', 'p', 'q']) await app.xdotool('key', `ctrl+${key}`);
  // ^N ^O ^S ^W ^P ^Q
  await waitScreen(0, /016\s+017\s+023\s+027\s+020\s+021/);
  assert.equal(app.dialogLog().length, dialogsBefore, 'no dialog (open, save, print, quit)');
  assert.equal(await panes(), panesBefore, 'no document opened or closed');
});

test('a cat of megabytes reaches the terminal whole and in order, multibyte characters across every boundary', async () => {
  await openFirstTerminal();
  // Lines of two-, three- and four-byte characters whose byte lengths cycle
  // through every remainder, so characters straddle reads, 8 KiB pieces and
  // deliveries at every offset; over 4 MiB, so the page paces the flood.
  const glyphs = ['é', 'ж', '€', '中', '😀', '𝄞'];
  const lines = [];
  let size = 0;
  for (let i = 0; size < 4.5 * 1024 * 1024; i++) {
    const line = `${i}:${glyphs[i % 6].repeat(1 + (i % 7))}${'abc'.slice(0, i % 4)}${glyphs[(i + 3) % 6].repeat(1 + (i % 5))}.`;
    lines.push(line);
    size += Buffer.byteLength(line) + 1;
  }
  const file = join(app.work, 'glyphs.txt');
  writeFileSync(file, lines.join('\n') + '\n');
  // Every byte the page is handed, in order, kept in the page.
  await app.eval(`window.__received = [];
    window.__stopReceiving = window.vaxel.listen('term-data', (e) => { if (e.id === 0) window.__received.push(e.data); });`);
  await typeInto(0, `clear; cat '${file}'; echo __cat`, "''", 'done__', Key.ENTER);
  await waitScreen(0, /^__catdone__\s*$/m, 60000);
  const received = Buffer.concat(
    (await app.eval('window.__stopReceiving(); return window.__received.splice(0)')).map((piece) => Buffer.from(piece, 'base64')),
  );
  const expected = Buffer.from(lines.map((l) => `${l}\r\n`).join(''));
  const at = received.indexOf(expected);
  assert.ok(at >= 0, `the file's ${expected.length} bytes arrive as one run (${received.length} bytes received)`);
  assert.equal(received.indexOf(expected.subarray(0, 64), at + 1), -1, 'and only once');

  // What the terminal holds: its scrollback, as "Select all" and "Copy" give it.
  const menu = async (label) => {
    // The menu's own event, not the driver's pointer: after its pointer actions,
    // keys typed later into the terminal came without their Shift.
    await app.eval(`const host = document.querySelector('#terminal-grid .terminal-host');
      const r = host.getBoundingClientRect();
      host.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 20 }));`);
    const entry = await until(async () => {
      for (const b of await app.driver.findElements(By.css('#context-menu button'))) if ((await b.getText()) === label) return b;
      return null;
    }, 5000, label);
    await entry.click();
  };
  await app.invoke('clipboard_set', { text: '' });
  await menu('Select all');
  await menu('Copy');
  const held = await until(async () => (await app.invoke('clipboard_get')).value, 10000, 'the copied scrollback');
  const heldLines = held.split('\n').map((l) => l.trimEnd());
  const end = heldLines.lastIndexOf('__catdone__');
  assert.ok(end > 4000, `the marker after the file's last lines (at ${end})`);
  assert.deepEqual(heldLines.slice(end - 4000, end), lines.slice(-4000));
});

test('a flood, then Ctrl+C: the shell answers at once and the page keeps up', async () => {
  await openFirstTerminal();
  await typeInto(0, 'yes | head -c 100M', Key.ENTER);
  await waitScreen(0, /^y$/m);
  const started = Date.now();
  await typeInto(0, Key.chord(Key.CONTROL, 'c'));
  await typeInto(0, 'echo fl', "''", 'ood-over', Key.ENTER);
  await waitScreen(0, /^flood-over\s*$/m, 30000);
  const took = Date.now() - started;
  // Not a timing target: a page minutes behind would not get here within the wait at all.
  assert.ok(took < 30000, `${took} ms`);
  assert.equal(await app.eval('return 1 + 1'), 2);
});

/** Chooses "Open terminal here" on `folder` in the sidebar tree (the folder is opened first when needed). */
async function openTerminalHere(folder) {
  const inTree = () => app.driver.findElement(By.css(`#tree [data-path="${folder}"]`)).catch(() => null);
  if (!(await inTree())) {
    app.answerDialogs([app.work]);
    await app.focus();
    await app.xdotool('key', 'ctrl+shift+o');
  }
  const item = await until(inTree, 10000, 'the folder in the tree');
  await app.driver.actions().contextClick(item).perform();
  const entry = await until(async () => {
    for (const b of await app.driver.findElements(By.css('#context-menu button')))
      if ((await b.getText()) === 'Open terminal here') return b;
    return null;
  }, 5000, 'the menu entry');
  await entry.click();
}

const titles = () => app.eval(`return Array.from(document.querySelectorAll('#terminal-grid .terminal-title')).map((t) => t.textContent)`);

test('"Open terminal here" restarts the current terminal in that folder', async () => {
  await openFirstTerminal();
  const folder = join(app.work, 'proj');
  await openTerminalHere(folder);
  await until(async () => (await titles())[0] === folder, 5000, 'the title');
  assert.equal(await cellCount(), 1);
  await typeInto(0, 'clear; pwd', Key.ENTER);
  await waitScreen(0, new RegExp(`^${folder}\\s*$`, 'm'));
});

test('"Open terminal here" never ends a running program unasked', async () => {
  await openFirstTerminal();
  const proj = join(app.work, 'proj');
  const other = join(app.work, 'other');
  // A program in the foreground of the current terminal: it survives, and the new
  // shell takes a free slot.
  const shown = app.dialogLog().length;
  await typeInto(0, 'clear; sleep 600', Key.ENTER);
  await until(async () => (await app.invoke('term_foreground', { id: 0 })).value === 'sleep', 10000, 'sleep in the foreground');
  await openTerminalHere(other);
  await until(async () => (await cellCount()) === 2, 5000, 'a second cell');
  await until(async () => (await titles())[1] === other, 5000, 'the new title');
  assert.equal((await app.invoke('term_foreground', { id: 0 })).value, 'sleep');
  assert.equal(app.dialogLog().length, shown);

  // Every slot taken: the user is asked; Cancel leaves the program running.
  await app.driver.findElement(By.css('#terminal-grid .terminal-split')).click();
  await until(async () => (await cellCount()) === 3, 5000, 'three cells');
  await app.eval(`document.querySelector('#terminal-grid .terminal-cell .xterm-helper-textarea').focus()`);
  app.answerDialogs([false]);
  await openTerminalHere(proj);
  await until(() => app.dialogLog().length === shown + 1, 5000, 'the question');
  const asked = app.dialogLog()[shown];
  assert.equal(asked.message, `sleep is running in the terminal. End it and restart the terminal in ${proj}?`);
  assert.equal(asked.okLabel, 'End program');
  assert.equal(asked.cancelLabel, 'Cancel');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal((await app.invoke('term_foreground', { id: 0 })).value, 'sleep');
  assert.equal(await cellCount(), 3);

  // Ending it is the user's choice: that same terminal restarts in the folder.
  app.answerDialogs([true]);
  await openTerminalHere(proj);
  await until(async () => (await titles())[0] === proj, 5000, 'the restarted title');
  await until(async () => (await app.invoke('term_foreground', { id: 0 })).value === null, 10000, 'an idle shell');
  assert.equal(await cellCount(), 3);
  for (let i = 0; i < 2; i++) await app.driver.findElement(By.css('#terminal-grid .terminal-cell:last-child .terminal-close')).click();
  await until(async () => (await cellCount()) === 1, 5000, 'one cell left');
});

test('quitting leaves no shell process behind', async () => {
  await openFirstTerminal();
  const second = await app.invoke('term_start', { id: 2, cwd: null, rows: 5, cols: 20 });
  assert.ok(second.ok, second.error);
  // The shells as this machine sees them: the program's children running bash. A
  // shell may report another pid from inside its own namespace, so $$ is no guide.
  const program = execFileSync('pgrep', ['-n', '-f', '--', `--test-dialogs=${join(app.dir, 'dialogs.json')}`], { encoding: 'utf8' }).trim();
  const shells = execFileSync('pgrep', ['-P', program, 'bash'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  assert.equal(shells.length, 2, `two shells under ${program}`);
  // The start time tells a shell from a later process that reuses its pid; a
  // zombie (ended, waiting to be collected) runs no more.
  const startOf = (p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      return fields[0] === 'Z' ? 'ended' : fields[19];
    } catch {
      return null;
    }
  };
  const started = shells.map(startOf);
  await app.driver.quit().catch(() => {});
  await until(() => shells.every((p, i) => startOf(p) !== started[i]), 10000, `shells ${shells.join(', ')} to end`);
});
