// Terminal benchmark, both figures against a bare xterm.js page in the same WebKitGTK:
//  1. `cat` of a 50 MB text file until its last byte is drawn (target ≤ 1.5×);
//  2. keystroke → echo drawn, p95, with an idle shell (target ≤ 16.7 ms above the bare page).
// Usage: node bench/terminal/run.mjs [megabytes] [keys] [rounds]   (after ./scripts/build)
// The first round is cold on both sides (the script engine has not compiled the
// parser yet); the later rounds are warm and their median is reported beside it.
import { spawn, execFileSync, execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { readFileSync, openSync, writeSync, closeSync, rmSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startApp, startXvfb, until, REPO } from '../../tests/e2e/harness.mjs';
import { median, loadavg } from '../stats.mjs';
import { treeCpuMs, treeMainThreadCpuMs } from '../processTree.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);
const megabytes = Number(process.argv[2] ?? 50);
const keys = Number(process.argv[3] ?? 40);
const rounds = Number(process.argv[4] ?? 3);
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

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

// The bare page, xterm.js and the shared timers, served on 127.0.0.1 (file:// pages
// cannot carry their parameters through a URI made from a path); the page posts
// each result back.
function startPageServer() {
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

async function startVaxel() {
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
async function vaxelClear(app) {
  await app.invoke('term_write', { id: 0, data: 'clear\r' });
  await until(() => app.eval(`return !document.querySelector('#terminal-grid .xterm-rows').textContent.includes('__END')`), 10000, 'a clear screen');
}

// From the command's dispatch in the page to the first frame with the last line drawn.
function vaxelFlood(app, file, round) {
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
async function vaxelEcho(app) {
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
async function bareRun(binary, server, params, drive = async () => {}) {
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

// Rounds alternate the sides: the program's flood, then the bare page's. One bare
// window serves every round, so both sides are cold in the first and warm after.
const floodRounds = (app, binary, server, grid, file) =>
  bareRun(binary, server, { mode: 'flood', bytes: String(bytes), ...grid }, async (env, barePid) => {
    // CPU time of each side's whole process tree over its flood: on a loaded
    // machine it moves far less than the time until drawn. And that of the web
    // process's main thread alone, which parses and draws on both sides.
    const floods = { vaxel: [], bare: [], vaxelCpu: [], bareCpu: [], vaxelMain: [], bareMain: [] };
    const appPid = await app.pid();
    const webMain = (pid) => treeMainThreadCpuMs(pid, 'WebKitWebProces');
    for (let i = 0; i < rounds; i++) {
      await vaxelClear(app);
      let [cpu, main] = [treeCpuMs(appPid), webMain(appPid)];
      floods.vaxel.push(await vaxelFlood(app, file, i));
      floods.vaxelCpu.push(treeCpuMs(appPid) - cpu);
      floods.vaxelMain.push(webMain(appPid) - main);
      [cpu, main] = [treeCpuMs(barePid), webMain(barePid)];
      server.go();
      floods.bare.push((await server.nextResult()).floodMs);
      floods.bareCpu.push(treeCpuMs(barePid) - cpu);
      floods.bareMain.push(webMain(barePid) - main);
      console.log(`round ${i + 1}: vaxel ${floods.vaxel[i].toFixed(0)} ms (CPU ${floods.vaxelCpu[i].toFixed(0)} ms, web main thread ${floods.vaxelMain[i].toFixed(0)} ms), ` +
        `bare ${floods.bare[i].toFixed(0)} ms (CPU ${floods.bareCpu[i].toFixed(0)} ms, web main thread ${floods.bareMain[i].toFixed(0)} ms), load ${loadavg()}`);
    }
    return floods;
  });

const bareEcho = (binary, server, grid) =>
  bareRun(binary, server, { mode: 'echo', keys: String(keys), ...grid }, async (env) => {
    await server.nextResult(); // the page is up and listening
    const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^bare-xterm$'], { env });
    await run('xdotool', ['windowfocus', '--sync', stdout.trim().split('\n').pop()], { env });
    await new Promise((r) => setTimeout(r, 500));
    await run('xdotool', ['type', '--delay', '60', 'q'.repeat(keys)], { env });
    return (await server.nextResult()).latencies;
  });

const file = join('/tmp', `vaxel-bench-cat-${process.pid}.txt`);
const bare = join('/tmp', `vaxel-bench-bare-xterm-${process.pid}`);
writeTextFile(file);
execFileSync('sh', ['-c', `gcc -O2 -o ${bare} ${join(here, 'bare_xterm.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`]);
const server = await startPageServer();
const { app, rows, cols, font } = await startVaxel();
try {
  const grid = { rows: String(rows), cols: String(cols), font };
  const floods = await floodRounds(app, bare, server, grid, file);
  const echoes = { vaxel: await vaxelEcho(app), bare: await bareEcho(bare, server, grid) };
  const [v, b] = [floods.vaxel[0], floods.bare[0]];
  console.log(`cat of ${megabytes} MB until drawn, first (cold): vaxel ${v.toFixed(0)} ms (${(megabytes / (v / 1000)).toFixed(1)} MB/s), bare xterm.js ${b.toFixed(0)} ms, ratio ${(v / b).toFixed(2)} (target ≤ 1.5)`);
  const cpuLine = (what, v, b) => {
    const [vw, bw] = [median(v.slice(1)), median(b.slice(1))];
    console.log(`${what} over the first flood: vaxel ${v[0].toFixed(0)} ms, bare ${b[0].toFixed(0)} ms, ratio ${(v[0] / b[0]).toFixed(2)}` +
      (rounds > 1 ? `; warm median: vaxel ${vw.toFixed(0)} ms, bare ${bw.toFixed(0)} ms, ratio ${(vw / bw).toFixed(2)}` : ''));
  };
  cpuLine('CPU time of each process tree', floods.vaxelCpu, floods.bareCpu);
  cpuLine("CPU time of the web process's main thread", floods.vaxelMain, floods.bareMain);
  if (rounds > 1) {
    const [vw, bw] = [median(floods.vaxel.slice(1)), median(floods.bare.slice(1))];
    console.log(`cat of ${megabytes} MB until drawn, median of ${rounds - 1} warm: vaxel ${vw.toFixed(0)} ms (${(megabytes / (vw / 1000)).toFixed(1)} MB/s), bare xterm.js ${bw.toFixed(0)} ms, ratio ${(vw / bw).toFixed(2)} (target ≤ 1.5)`);
  }
  const [ev, eb] = [p95(echoes.vaxel), p95(echoes.bare)];
  console.log(`keystroke → echo drawn, p95 of ${keys}: vaxel ${ev.toFixed(1)} ms (median ${median(echoes.vaxel).toFixed(1)}), bare xterm.js ${eb.toFixed(1)} ms (median ${median(echoes.bare).toFixed(1)}), difference ${(ev - eb).toFixed(1)} ms (target ≤ 16.7)`);
  console.log(`(grid ${rows}×${cols}; Xvfb, software rendering, compositing off; vaxel under WebDriver automation)`);
} finally {
  await app.stop({ remove: true });
  server.close();
  rmSync(file, { force: true });
  rmSync(bare, { force: true });
}
