// Browser pane benchmark: a local 1 MB page loaded in the pane until its load
// event, against the same page in a bare WebKitGTK view, in one run (target ≤ 1.1×);
// and the memory an open pane adds to the program (process tree PSS).
// Usage: node bench/browser/run.mjs [loads]   (after ./scripts/build)
import { spawn, execFileSync } from 'node:child_process';
import { rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startXvfb, until, BINARY } from '../../tests/e2e/harness.mjs';
import { treePrivateKb, treePssKb } from '../processTree.mjs';
import { median } from '../stats.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const loads = Number(process.argv[2] ?? 7);

// About 1 MB of ordinary article markup; the load event names the title.
const paragraph = (i) =>
  `<h2>Section ${i}</h2><p>${'Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor. '.repeat(10)}<a href="#s${i}">link ${i}</a></p>\n`;
let body = '';
for (let i = 0; body.length < 1024 * 1024; i++) body += paragraph(i);
const page = `<!doctype html><meta charset="utf-8"><title>loading</title>${body}<script>addEventListener('load', () => { document.title = 'loaded'; });</script>`;

const server = createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  res.end(page);
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}`;

const treePssMb = (pid) => treePssKb(pid) / 1024;

const settle = (ms) => new Promise((r) => setTimeout(r, ms));

async function measureVaxel() {
  const app = await startApp();
  try {
    const pid = Number(execFileSync('pgrep', ['-n', '-f', `${BINARY} --automation --test-dialogs=${app.dir}`]).toString());
    await settle(2000);
    const before = treePssMb(pid);
    const privateBefore = treePrivateKb(pid) / 1024;
    await app.eval(`document.getElementById('browser-toggle').click()`);
    await until(() => app.eval(`return !!document.querySelector('.browser-address')`), 10000, 'the pane');
    await settle(1500);
    await app.eval(`window.__loaded = null; window.vaxel.listen('browser-title', (e) => { if (e.title === 'loaded' && window.__loaded) window.__loaded(performance.now()); });`);
    const times = [];
    for (let i = 0; i < loads; i++) {
      times.push(
        await app.driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           const started = performance.now();
           window.__loaded = (t) => { window.__loaded = null; done(t - started); };
           window.vaxel.invoke('browser_go', { url: arguments[0] });`,
          `${base}/page?${i}`,
        ),
      );
      await settle(300);
    }
    await settle(2000);
    const after = treePssMb(pid);
    const privateAfter = treePrivateKb(pid) / 1024;
    return { times, addedMb: after - before, addedPrivateMb: privateAfter - privateBefore };
  } finally {
    await app.stop({ remove: true });
  }
}

async function measureBare(binary) {
  const xvfb = await startXvfb();
  try {
    const addresses = Array.from({ length: loads }, (_, i) => `${base}/page?bare${i}`);
    const child = spawn('dbus-run-session', ['--', binary, ...addresses], {
      env: { ...process.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    let text = '';
    child.stdout.on('data', (d) => (text += d));
    await new Promise((ok) => child.on('exit', ok));
    return text.trim().split('\n').filter(Boolean).map(Number);
  } finally {
    xvfb.process.removeAllListeners('exit');
    xvfb.process.kill();
  }
}

const bare = join('/tmp', `vaxel-bench-bare-browser-${process.pid}`);
execFileSync('sh', ['-c', `gcc -O2 -o ${bare} ${join(here, 'bare_browser.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`]);
try {
  const v = await measureVaxel();
  const b = await measureBare(bare);
  const vm = median(v.times);
  const bm = median(b);
  console.log(`1 MB page until its load event (median of ${loads}): vaxel pane ${vm.toFixed(1)} ms, bare WebKitGTK ${bm.toFixed(1)} ms, ratio ${(vm / bm).toFixed(2)} (target ≤ 1.1)`);
  console.log(`memory added by the open pane (process tree, after the loads): PSS ${v.addedMb.toFixed(0)} MB, private ${v.addedPrivateMb.toFixed(0)} MB`);
  console.log('(Xvfb, software rendering, compositing off; vaxel under WebDriver automation)');
} finally {
  rmSync(bare, { force: true });
  server.close();
}
