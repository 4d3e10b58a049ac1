// The two sides of the terminal benchmark, shared by run.mjs and breakdown.mjs:
// the program with its terminal open, and a bare WebKitGTK window showing one
// xterm.js terminal (bare_xterm.c, bare.html) served from 127.0.0.1.
import { spawn, execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync, openSync, writeSync, closeSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startXvfb, until, REPO } from '../../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const xtermDir = join(REPO, 'ui/node_modules/@xterm/xterm');

/** Builds the bare window's program at `path`. */
export function buildBare(path) {
  execFileSync('sh', ['-c', `gcc -O2 -o ${path} ${join(here, 'bare_xterm.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`]);
}

// The same lines the bare page generates (with LF; the terminal turns them into CR LF).
export function writeTextFile(path, bytes) {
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

// The bare page, xterm.js and the shared timers, served on 127.0.0.1 (file:// pages
// cannot carry their parameters through a URI made from a path); the page posts
// each result back.
export function startPageServer() {
  const files = {
    '/bare.html': [join(here, 'bare.html'), 'text/html'],
    '/measure.js': [join(here, 'measure.js'), 'text/javascript'],
    '/xterm.js': [join(xtermDir, 'lib/xterm.js'), 'text/javascript'],
    '/xterm.css': [join(xtermDir, 'css/xterm.css'), 'text/css'],
  };
  const waiting = [];
  const results = [];
  const goes = [];
  let held = null;
  const server = createServer((req, res) => {
    // The bare page asks for its next flood here and is answered when it is due.
    if (req.url === '/next') {
      held = res;
      if (goes.length) goes.shift()(res);
      return;
    }
    if (req.method === 'POST' && req.url === '/result') {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        res.end();
        const value = JSON.parse(body);
        if (waiting.length) waiting.shift()(value);
        else results.push(value);
      });
      return;
    }
    const file = files[req.url];
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': file[1], 'Cache-Control': 'no-store' });
    res.end(readFileSync(file[0]));
  });
  return new Promise((ok) =>
    server.listen(0, '127.0.0.1', () =>
      ok({
        origin: `http://127.0.0.1:${server.address().port}`,
        nextResult: () => (results.length ? Promise.resolve(results.shift()) : new Promise((r) => waiting.push(r))),
        // Lets the bare page start its next flood (now, or once it asks).
        go: () => {
          if (held && !held.writableEnded) held.end();
          else goes.push((res) => res.end());
        },
        close: () => {
          if (held && !held.writableEnded) held.writeHead(404).end();
          server.closeAllConnections();
          server.close();
        },
      }),
    ),
  );
}

export async function startVaxel() {
  const app = await startApp({ env: { SHELL: '/bin/sh', PS1: '$ ' } });
  await app.driver.manage().setTimeouts({ script: 600000 });
  await app.eval(readFileSync(join(here, 'measure.js'), 'utf8'));
  await app.eval(`document.getElementById('terminal-toggle').click()`);
  await until(() => app.eval(`return !!document.querySelector('#terminal-grid .xterm-rows')`), 10000, 'a terminal');
  await until(() => app.eval(`return document.querySelector('#terminal-grid .xterm-rows').textContent.includes('$')`), 10000, 'a prompt');
  // The grid as the shell sees it, and the font, so the bare page draws the same.
  const sizeFile = join(app.work, 'size');
  await app.invoke('term_write', { id: 0, data: `stty size > ${sizeFile}\r` });
  const size = await until(() => readFileSync(sizeFile, 'utf8').trim(), 10000, 'stty size');
  const [rows, cols] = size.split(/\s+/).map(Number);
  const font = await app.eval(`return getComputedStyle(document.querySelector('#terminal-grid .xterm-rows')).fontFamily`);
  return { app, rows, cols, font };
}

// Each round ends on its own marker, once the previous one is off the screen.
export async function vaxelClear(app) {
  await app.invoke('term_write', { id: 0, data: 'clear\r' });
  await until(() => app.eval(`return !document.querySelector('#terminal-grid .xterm-rows').textContent.includes('__END')`), 10000, 'a clear screen');
}

// From the command's dispatch in the page to the first frame with the last line drawn.
export function vaxelFlood(app, file, round) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const rows = document.querySelector('#terminal-grid .xterm-rows');
     const drawn = window.__benchMeasure.whenDrawn(rows, '__END' + arguments[1] + '__');
     const started = performance.now();
     window.vaxel.invoke('term_write', { id: 0, data: 'cat ' + arguments[0] + '; echo __END""' + arguments[1] + '__\\r' });
     drawn.then((t) => done(t - started));`,
    file,
    round,
  );
}

// Real keys from the X keyboard, one every 60 ms, into the focused terminal.
export async function vaxelEcho(app, keys) {
  await app.invoke('term_write', { id: 0, data: 'clear\r' });
  await new Promise((r) => setTimeout(r, 500));
  await app.eval(`document.querySelector('#terminal-grid .xterm-helper-textarea').focus();
    window.__benchMeasure.startEchoTimer(document, document.querySelector('#terminal-grid .xterm-rows'))`);
  await app.focus();
  await app.eval(`document.querySelector('#terminal-grid .xterm-helper-textarea').focus()`);
  await app.xdotool('type', '--delay', '60', 'q'.repeat(keys));
  return until(async () => {
    const l = await app.eval('return window.__benchEcho.latencies');
    return l.length >= keys ? l : null;
  }, 30000, 'every echo');
}

// One bare window per measurement, on its own display; ended with its session bus.
export async function bareRun(binary, server, params, drive = async () => {}) {
  const xvfb = await startXvfb();
  const env = { ...process.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', GTK_A11Y: 'none', WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const url = `${server.origin}/bare.html#${new URLSearchParams(params)}`;
  const child = spawn('dbus-run-session', ['--', binary, url], { env, stdio: 'ignore', detached: true });
  try {
    return await drive(env, child.pid);
  } finally {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {}
    xvfb.process.removeAllListeners('exit');
    xvfb.process.kill();
  }
}

