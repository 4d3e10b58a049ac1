// Where a terminal flood's time goes: four ways of putting the same lines into a
// 13-row xterm.js, in turns within one run, so that each sees the same load:
//  - program:  `cat FILE` in the program's terminal (pty, native reader, page calls);
//  - page-fed: the same bytes handed to the program's page as the native side hands
//              them (8 KiB Base64 "term-data" events, up to 64 per delivery, the
//              page's pacing answer awaited), without a shell or the native side;
//  - in-page:  a terminal made from xterm.js's own bundle with the bare page's
//              options, over the program's terminal, fed as the bare page feeds;
//  - bare:     the bare window of run.mjs.
// program vs page-fed is what the pty and the native side add; page-fed vs in-page
// what the program's terminal adds to xterm.js; in-page vs bare what the program's
// page and window add. Each: time until the last line is drawn and the CPU time of
// the web process's main thread, medians over the rounds after the first of each.
// Usage: node bench/terminal/breakdown.mjs [megabytes] [rounds]   (after ./scripts/build)
import { readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { REPO } from '../../tests/e2e/harness.mjs';
import { median, loadavg } from '../stats.mjs';
import { treeMainThreadCpuMs } from '../processTree.mjs';
import { bareRun, buildBare, startPageServer, startVaxel, vaxelClear, vaxelFlood, writeTextFile } from './sides.mjs';

const megabytes = Number(process.argv[2] ?? 50);
const rounds = Number(process.argv[3] ?? 4);
const bytes = megabytes * 1024 * 1024;

// The bare page's lines and marker, made once in the program's page (outside the clock).
const MAKE_LINES = `
  if (!window.__benchLines) {
    const encoder = new TextEncoder();
    const out = [];
    let text = '';
    let made = 0;
    for (let i = 0; made < arguments[0]; i++) {
      const line = 'line ' + i + ' ' + 'abcdefghij'.repeat(6 + (i % 5));
      made += line.length + 1;
      text += line + '\\r\\n';
      if (text.length >= 8192) { out.push(encoder.encode(text)); text = ''; }
    }
    if (text) out.push(encoder.encode(text));
    window.__benchLines = out;
    window.__benchBase64 = out.map((chunk) => chunk.toBase64());
  }`;

function pageFed(app, round) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${MAKE_LINES}
     const marker = '__END' + arguments[1] + '__';
     const all = [...window.__benchBase64, new TextEncoder().encode(marker + '\\r\\n').toBase64()];
     const rows = document.querySelector('#terminal-grid .xterm-rows');
     const drawn = window.__benchMeasure.whenDrawn(rows, marker);
     const started = performance.now();
     (async () => {
       for (let i = 0; i < all.length; i += 64) {
         for (const data of all.slice(i, i + 64)) window.__vaxel.dispatch('term-data', { id: 0, data });
         await window.__vaxelPace('term-data', { id: 0 });
       }
     })();
     drawn.then((t) => done(t - started));`,
    bytes,
    round,
  );
}

async function addInPageTerminal(app, rows, cols) {
  await app.driver.executeScript(
    `${readFileSync(join(REPO, 'ui/node_modules/@xterm/xterm/lib/xterm.js'), 'utf8')}
     ;window.__BareTerminal = self.Terminal ?? Terminal;`,
  );
  await app.eval(
    `const style = document.createElement('style');
     style.textContent = arguments[2];
     document.head.append(style);
     const host = document.querySelector('#terminal-grid .terminal-host').getBoundingClientRect();
     const el = document.createElement('div');
     el.id = 'bench-in-page';
     Object.assign(el.style, { position: 'fixed', left: host.left + 'px', top: host.top + 'px', width: host.width + 'px',
       height: host.height + 'px', zIndex: 50, background: '#fff' });
     document.body.append(el);
     const font = getComputedStyle(document.querySelector('#terminal-grid .xterm-rows')).fontFamily;
     const term = new window.__BareTerminal({ fontFamily: font, fontSize: 13, scrollback: 5000 });
     term.open(el);
     term.resize(arguments[1], arguments[0]);
     // Shown for its own rounds only: over the program's terminal it would hide
     // what the other rounds draw.
     el.style.display = 'none';
     window.__benchInPage = term;`,
    rows,
    cols,
    readFileSync(join(REPO, 'ui/node_modules/@xterm/xterm/css/xterm.css'), 'utf8'),
  );
}

function inPage(app, round) {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     ${MAKE_LINES}
     const term = window.__benchInPage;
     const el = document.getElementById('bench-in-page');
     el.style.display = '';
     term.reset();
     const marker = '__END' + arguments[1] + '__';
     const all = [...window.__benchLines, new TextEncoder().encode(marker + '\\r\\n')];
     const rows = document.querySelector('#bench-in-page .xterm-rows');
     const drawn = window.__benchMeasure.whenDrawn(rows, marker);
     const started = performance.now();
     (async () => {
       let pending = 0;
       for (const chunk of all) {
         pending += chunk.length;
         term.write(chunk, () => (pending -= chunk.length));
         while (pending > 1 << 20) await new Promise((r) => setTimeout(r, 0));
       }
     })();
     drawn.then((t) => {
       el.style.display = 'none';
       done(t - started);
     });`,
    bytes,
    round,
  );
}

const file = join('/tmp', `vaxel-bench-breakdown-${process.pid}.txt`);
const bare = join('/tmp', `vaxel-bench-breakdown-bare-${process.pid}`);
writeTextFile(file, bytes);
buildBare(bare);
const server = await startPageServer();
const { app, rows, cols, font } = await startVaxel();
try {
  await addInPageTerminal(app, rows, cols);
  const appPid = await app.pid();
  await bareRun(bare, server, { mode: 'flood', bytes: String(bytes), rows: String(rows), cols: String(cols), font }, async (env, barePid) => {
    const sides = {
      program: { pid: appPid, prepare: () => vaxelClear(app), flood: (i) => vaxelFlood(app, file, i) },
      'page-fed': { pid: appPid, prepare: () => vaxelClear(app), flood: (i) => pageFed(app, i) },
      'in-page': { pid: appPid, flood: (i) => inPage(app, i) },
      bare: { pid: barePid, flood: () => (server.go(), server.nextResult().then((r) => r.floodMs)) },
    };
    const figures = Object.fromEntries(Object.keys(sides).map((name) => [name, { ms: [], main: [] }]));
    for (let i = 0; i < rounds; i++) {
      for (const [name, side] of Object.entries(sides)) {
        // The program's terminal is cleared before the clock starts, as in run.mjs.
        await side.prepare?.();
        const main = treeMainThreadCpuMs(side.pid, 'WebKitWebProces');
        const ms = await side.flood(i);
        const cpu = treeMainThreadCpuMs(side.pid, 'WebKitWebProces') - main;
        figures[name].ms.push(ms);
        figures[name].main.push(cpu);
        console.log(`round ${i + 1}, ${name}: ${ms.toFixed(0)} ms, web main thread ${cpu.toFixed(0)} ms, load ${loadavg()}`);
      }
    }
    const warm = (xs) => median(xs.length > 1 ? xs.slice(1) : xs);
    const base = figures.bare;
    console.log(`${megabytes} MB, median of rounds 2–${rounds} (round 1 is cold), against the bare window:`);
    for (const [name, f] of Object.entries(figures)) {
      console.log(`  ${name.padEnd(8)} ${warm(f.ms).toFixed(0)} ms (${(warm(f.ms) / warm(base.ms)).toFixed(2)}×), ` +
        `web main thread ${warm(f.main).toFixed(0)} ms (${(warm(f.main) / warm(base.main)).toFixed(2)}×); ` +
        `round 1: ${f.ms[0].toFixed(0)} ms, ${f.main[0].toFixed(0)} ms`);
    }
  });
} finally {
  await app.stop({ remove: true });
  server.close();
  rmSync(file, { force: true });
  rmSync(bare, { force: true });
}
