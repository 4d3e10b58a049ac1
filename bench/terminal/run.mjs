// Terminal benchmark, both figures against a bare xterm.js page in the same WebKitGTK:
//  1. `cat` of a 50 MB text file until its last byte is drawn (target ≤ 1.5×);
//  2. keystroke → echo drawn, p95, with an idle shell (target ≤ 16.7 ms above the bare page).
// Usage: node bench/terminal/run.mjs [megabytes] [keys]   (after ./scripts/build)
import { spawn, execFileSync } from 'node:child_process';
import { writeFileSync, readFileSync, openSync, writeSync, closeSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { execFile } from 'node:child_process';
import { startApp, startXvfb, until, REPO } from '../../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);
const megabytes = Number(process.argv[2] ?? 50);
const keys = Number(process.argv[3] ?? 40);
const bytes = megabytes * 1024 * 1024;
const xtermDir = join(REPO, 'ui/node_modules/@xterm/xterm');

// The same lines the bare page generates (with LF; the terminal turns them into CR LF).
function writeTextFile(path) {
  const fd = openSync(path, 'w');
  let made = 0;
  let text = '';
  for (let i = 0; made < bytes; i++) {
    const line = `line ${i} ${'abcdefghij'.repeat(6 + (i % 5))}`;
    made += line.length + 1;
    text += line + '\n';
    if (text.length >= 1 << 20) {
      writeSync(fd, text);
      text = '';
    }
  }
  writeSync(fd, text);
  closeSync(fd);
}

const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measureVaxel(file) {
  const app = await startApp({ env: { SHELL: '/bin/sh', PS1: '$ ' } });
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    await app.eval(readFileSync(join(here, 'measure.js'), 'utf8'));
    await app.eval(`document.getElementById('terminal-toggle').click()`);
    await until(() => app.eval(`return !!document.querySelector('#terminal-grid .xterm-rows')`), 10000, 'a terminal');
    await until(() => app.eval(`return document.querySelector('#terminal-grid .xterm-rows').textContent.includes('$')`), 10000, 'a prompt');
    const size = await app.eval(`const rows = document.querySelector('#terminal-grid .xterm-rows');
      return { rows: rows.children.length, cols: 0 }`);
    // Flood: from the command's arrival at the shell to the last byte drawn.
    const floodMs = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const rows = document.querySelector('#terminal-grid .xterm-rows');
       const drawn = window.__benchMeasure.whenDrawn(rows, '__END' + '__');
       const started = performance.now();
       window.vaxel.invoke('term_write', { id: 0, data: 'clear; cat ' + arguments[0] + '; echo __END""__\\r' });
       drawn.then((t) => done(t - started));`,
      file,
    );
    // Echo: real keys from the X keyboard, one every 60 ms, into the focused terminal.
    await app.eval(`document.querySelector('#terminal-grid .xterm-helper-textarea').focus();
      window.__benchMeasure.startEchoTimer(document, document.querySelector('#terminal-grid .xterm-rows'))`);
    await app.focus();
    await app.eval(`document.querySelector('#terminal-grid .xterm-helper-textarea').focus()`);
    await app.xdotool('type', '--delay', '60', 'q'.repeat(keys));
    const latencies = await until(async () => {
      const l = await app.eval('return window.__benchEcho.latencies');
      return l.length >= keys ? l : null;
    }, 30000, 'every echo');
    const cols = await app.eval(`return Math.round(document.querySelector('#terminal-grid .xterm-screen').getBoundingClientRect().width)`);
    return { floodMs, latencies, rows: size.rows, cols };
  } finally {
    await app.stop({ remove: true });
  }
}

async function measureBare(binary, mode, extra) {
  const xvfb = await startXvfb();
  const page = join('/tmp', `vaxel-bench-xterm-${process.pid}.html`);
  writeFileSync(
    page,
    readFileSync(join(here, 'bare.html'), 'utf8')
      .replace('XTERM_CSS', `file://${xtermDir}/css/xterm.css`)
      .replace('XTERM_JS', `file://${xtermDir}/lib/xterm.js`)
      .replace('MEASURE_JS', `file://${join(here, 'measure.js')}`),
  );
  const env = { ...process.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  try {
    const hash = new URLSearchParams({ mode, ...extra }).toString();
    const child = spawn('dbus-run-session', ['--', binary, `${page}#${hash}`], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    let text = '';
    const result = new Promise((ok) =>
      child.stdout.on('data', (d) => {
        text += d;
        const line = text.split('\n').find((l) => l.startsWith('{'));
        if (line) ok(JSON.parse(line));
      }),
    );
    if (mode === 'echo') {
      const { stdout } = await until(
        () => run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^bare-xterm$'], { env }).catch(() => null),
        20000,
        'the bare window',
      );
      const id = stdout.trim().split('\n').pop();
      await run('xdotool', ['windowfocus', '--sync', id], { env });
      await new Promise((r) => setTimeout(r, 1000));
      await run('xdotool', ['type', '--delay', '60', 'q'.repeat(keys)], { env });
    }
    const value = await result;
    child.kill();
    return value;
  } finally {
    rmSync(page, { force: true });
    xvfb.process.removeAllListeners('exit');
    xvfb.process.kill();
  }
}

const file = join('/tmp', `vaxel-bench-cat-${process.pid}.txt`);
const bare = join('/tmp', `vaxel-bench-bare-xterm-${process.pid}`);
writeTextFile(file);
execFileSync('sh', ['-c', `gcc -O2 -o ${bare} ${join(here, 'bare_xterm.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`]);
try {
  const v = await measureVaxel(file);
  // The bare terminal gets the same grid as vaxel's (rows from the page, columns from its width at 13 px).
  const cols = Math.max(20, Math.floor(v.cols / 7.8));
  const b = await measureBare(bare, 'flood', { bytes: String(bytes), rows: String(v.rows), cols: String(cols) });
  const be = await measureBare(bare, 'echo', { keys: String(keys), rows: String(v.rows), cols: String(cols) });
  console.log(`cat of ${megabytes} MB until drawn: vaxel ${v.floodMs.toFixed(0)} ms, bare xterm.js ${b.floodMs.toFixed(0)} ms, ratio ${(v.floodMs / b.floodMs).toFixed(2)} (target ≤ 1.5)`);
  console.log(`keystroke → echo drawn, p95 of ${keys}: vaxel ${p95(v.latencies).toFixed(1)} ms (median ${median(v.latencies).toFixed(1)}), bare xterm.js ${p95(be.latencies).toFixed(1)} ms (median ${median(be.latencies).toFixed(1)}), difference ${(p95(v.latencies) - p95(be.latencies)).toFixed(1)} ms (target ≤ 16.7)`);
  console.log(`(grid ${v.rows} rows; Xvfb, software rendering, compositing off; vaxel under WebDriver automation)`);
} finally {
  rmSync(file, { force: true });
  rmSync(bare, { force: true });
}
