// Startup benchmark: time from process start to the page's first contentful
// paint, and the peak memory (PSS) of the program with its WebKit processes,
// for vaxel and for a bare WebKitGTK window loading a one-line page.
// Usage: node bench/startup/run.mjs [runs]   (after ./scripts/build)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startApp, startXvfb, REPO } from '../../tests/e2e/harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const runs = Number(process.argv[2] ?? 3);
const SETTLE_MS = 4000;

const clockTicks = Number(execFileSync('getconf', ['CLK_TCK']).toString());
const bootEpochMs = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]) * 1000;

function startEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootEpochMs + (Number(fields[19]) / clockTicks) * 1000;
}

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {}
  }
  return out;
}

function treePssKb(pid) {
  let total = 0;
  const stack = [pid];
  while (stack.length) {
    const p = stack.pop();
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {}
    stack.push(...children(p));
  }
  return total;
}

async function samplePeak(pid, ms) {
  let peak = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    peak = Math.max(peak, treePssKb(pid));
    await new Promise((r) => setTimeout(r, 100));
  }
  return peak;
}

function findPid(pattern) {
  const out = execFileSync('pgrep', ['-n', '-f', pattern]).toString().trim();
  return Number(out);
}

async function measureVaxel() {
  const app = await startApp();
  try {
    const pid = findPid(`${REPO}/build/vaxel --automation --test-dialogs=${app.dir}`);
    const paint = await app.eval(`
      const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
      return e ? Date.now() - performance.now() + e.startTime : null;`);
    const started = startEpochMs(pid);
    const peak = await samplePeak(pid, SETTLE_MS);
    return { firstPaintMs: paint - started, peakPssMb: peak / 1024 };
  } finally {
    await app.stop({ remove: true });
  }
}

async function measureBare(binary) {
  const xvfb = await startXvfb();
  try {
    const child = spawn('dbus-run-session', ['--', binary], {
      env: { ...process.env, DISPLAY: xvfb.display, NO_AT_BRIDGE: '1', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: ['ignore', 'pipe', 'ignore'],
      detached: true,
    });
    let text = '';
    const line = new Promise((ok) =>
      child.stdout.on('data', (d) => {
        text += d;
        const m = /\{"firstPaintEpochMs"[^}]*\}/.exec(text);
        if (m) ok(JSON.parse(m[0]));
      }),
    );
    await new Promise((r) => setTimeout(r, 300));
    const pid = findPid(`^${binary}$`);
    const started = startEpochMs(pid);
    const peakPromise = samplePeak(pid, SETTLE_MS - 300);
    const { firstPaintEpochMs } = await line;
    const peak = await peakPromise;
    // The whole group: the session bus and the window, not only dbus-run-session.
    process.kill(-child.pid, 'SIGTERM');
    return { firstPaintMs: firstPaintEpochMs - started, peakPssMb: peak / 1024 };
  } finally {
    xvfb.process.removeAllListeners('exit');
    xvfb.process.kill();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The bare window is compiled into a folder of its own, removed however the run ends.
const buildDir = mkdtempSync(join(tmpdir(), 'vaxel-bench-bare-'));
const bare = join(buildDir, 'bare_webview');
const results = { vaxel: [], bare: [] };
try {
  execFileSync('sh', ['-c', `gcc -O2 -o ${bare} ${join(here, 'bare_webview.c')} $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)`]);
  for (let i = 0; i < runs; i++) {
    results.vaxel.push(await measureVaxel());
    results.bare.push(await measureBare(bare));
  }
} finally {
  rmSync(buildDir, { recursive: true, force: true });
}
const summary = (rs) => ({
  firstPaintMs: median(rs.map((r) => r.firstPaintMs)),
  peakPssMb: median(rs.map((r) => r.peakPssMb)),
});
const v = summary(results.vaxel);
const b = summary(results.bare);
console.log(`startup to first paint (median of ${runs}): vaxel ${v.firstPaintMs.toFixed(0)} ms, bare WebKitGTK ${b.firstPaintMs.toFixed(0)} ms, ratio ${(v.firstPaintMs / b.firstPaintMs).toFixed(2)}`);
console.log(`peak memory, process tree PSS: vaxel ${v.peakPssMb.toFixed(0)} MB, bare WebKitGTK ${b.peakPssMb.toFixed(0)} MB, ratio ${(v.peakPssMb / b.peakPssMb).toFixed(2)}`);
console.log('(vaxel runs under WebDriver automation; both under Xvfb with compositing off)');
