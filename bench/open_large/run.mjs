// Opening large documents from the command line, and keystroke-to-paint in the
// middle of a 1 MB document, in the real program under Xvfb.
//
//   node bench/open_large/run.mjs            (after ./scripts/build)
//
// Figures: process start → the pane is editable and painted, for 100 KB, 1 MB
// and 5 MB; page navigation → painted (the page's own part); keystroke → next
// animation frame (median, p95) over 200 keystrokes in the 1 MB document.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from './generate.mjs';

const ALL_SIZES = [
  ['100 KB', 100 * 1024],
  ['1 MB', 1024 * 1024],
  ['5 MB', 5 * 1024 * 1024],
];
// BENCH_SIZES="100 KB,1 MB" runs a subset.
const SIZES = process.env.BENCH_SIZES ? ALL_SIZES.filter(([label]) => process.env.BENCH_SIZES.split(',').includes(label)) : ALL_SIZES;
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const KEYSTROKES = 200;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];

/** Wall-clock start of the program (ms since 1970) from /proc: start ticks after boot. */
function processStartMs(dir) {
  const pid = execFileSync('pgrep', ['-n', '-f', '--', `--test-dialogs=${join(dir, 'dialogs.json')}`], { encoding: 'utf8' }).trim();
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]);
  const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  const bootMs = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  return bootMs + (startTicks / hz) * 1000;
}

async function openOnce(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const file = join(dir, 'work', 'big.md');
  const app = await startApp({ dir, files: { 'big.md': generateMarkdown(bytes) }, args: [file] });
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
    const page = await app.eval(`
      const d = document.documentElement.dataset;
      return { origin: performance.timeOrigin, painted: Number(d.startupPainted),
               editable: document.querySelector('.pane.active .ProseMirror')?.isContentEditable === true,
               title: document.title, notice: document.getElementById('toast')?.textContent ?? '' };`);
    if (!page.editable || !page.title.startsWith('big.md')) throw new Error(`not loaded: ${page.notice || JSON.stringify(page)}`);
    const start = processStartMs(dir);
    return { app, dir, total: page.origin + page.painted - start, inPage: page.painted };
  } catch (error) {
    await app.stop({ remove: true });
    throw error;
  }
}

async function keystrokes(app) {
  await app.focus();
  const target = await app.eval(`
    const paras = document.querySelectorAll('.pane.active .ProseMirror > p');
    const p = paras[Math.floor(paras.length / 2)];
    p.scrollIntoView({ block: 'center' });
    window.__lat = [];
    document.addEventListener('input', (e) => {
      const t0 = e.timeStamp;
      requestAnimationFrame(() => window.__lat.push(performance.now() - t0));
    }, true);
    return p;`);
  await target.click();
  for (let i = 0; i < KEYSTROKES; i++) {
    await app.driver.actions().sendKeys('x').perform();
  }
  await until(() => app.eval(`return window.__lat.length >= ${KEYSTROKES}`), 30000, 'keystrokes');
  return app.eval('return window.__lat');
}

const results = [];
const typing = [];
for (const [label, bytes] of SIZES) {
  const totals = [];
  const inPage = [];
  let refused = false;
  for (let r = 0; r < RUNS && !refused; r++) {
    let run;
    try {
      run = await openOnce(bytes);
    } catch (error) {
      // Files past the editor's size limit are refused with a notice.
      if (!/file too large to open/.test(String(error.message))) throw error;
      refused = true;
      break;
    }
    totals.push(run.total);
    inPage.push(run.inPage);
    if (label !== '5 MB' && r === 0) {
      const lat = await keystrokes(run.app);
      typing.push(`keystroke → paint, ${label}, ${lat.length} keys: median ${median(lat).toFixed(1)} ms, p95 ${pct(lat, 95).toFixed(1)} ms (target p95 ≤ 16.7 ms)`);
    }
    await run.app.stop();
    rmSync(run.dir, { recursive: true, force: true });
  }
  if (refused) {
    results.push(`open ${label}: refused, above the size the editor opens`);
    continue;
  }
  results.push(
    `open ${label}: process start → editable and painted: median ${median(totals).toFixed(0)} ms (runs: ${totals.map((t) => t.toFixed(0)).join(', ')}); page navigation → painted: median ${median(inPage).toFixed(0)} ms`,
  );
}
console.log([...results, ...typing].join('\n'));
console.log('target: 5 MB editable in ≤ 1000 ms');
