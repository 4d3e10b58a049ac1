// Opening large documents from the command line, and typing in their middle, in
// the real program under Xvfb, beside a bare ProseMirror page (bare/page.js:
// markdown-it into plain ProseMirror, everything in the DOM) in a bare
// WebKitGTK window started, driven and timed the same way, runs interleaved.
//
//   node bench/open_large/run.mjs            (after ./scripts/build)
//   BENCH_RUNS=3 BENCH_SIZES="100 KB,1 MB,5 MB" BENCH_KEYS=200
//
// Figures, per document size, ours beside the bare page's:
//  - process start → editable and painted: the page marks the end of its
//    start-up and the task after the next animation frame (the frame painted);
//  - elements in the editor at that first painted frame (how much of the
//    document was built before the first screen showed);
//  - keystroke → painted, over 200 keys typed in the middle of the document:
//    from the key event to the task after the next animation frame, and the
//    narrower input event → next animation frame (median and p95).
import { copyFileSync, mkdtempSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startApp, until, REPO } from '../../tests/e2e/harness.mjs';
import { buildBareWindow, processStartMs, startBare } from '../bare/launch.mjs';
import { generateMarkdown } from './generate.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ALL_SIZES = [
  ['100 KB', 100 * 1024],
  ['1 MB', 1024 * 1024],
  ['5 MB', 5 * 1024 * 1024],
];
const SIZES = process.env.BENCH_SIZES
  ? ALL_SIZES.filter(([label]) => process.env.BENCH_SIZES.split(',').includes(label))
  : ALL_SIZES;
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const KEYSTROKES = Number(process.env.BENCH_KEYS ?? 200);
const OPEN_TIMEOUT_MS = 300000;
const TARGETS = { '1 MB': 1500, '5 MB': 3500 };
const KEY_TARGET_MS = 16.7;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil((p / 100) * xs.length) - 1)];

/** Bundles the bare page with the front end's own copies of ProseMirror and markdown-it. */
async function buildBarePage(dir) {
  const modules = join(REPO, 'ui/node_modules');
  if (!existsSync(join(modules, 'markdown-it'))) throw new Error('the bare page needs markdown-it in ui/node_modules');
  const { build } = await import(pathToFileURL(join(modules, 'rolldown/dist/index.mjs')).href);
  await build({
    input: join(here, 'bare/page.js'),
    resolve: { modules: [modules] },
    logLevel: 'silent',
    output: { file: join(dir, 'page.bundle.js'), format: 'iife', minify: true },
  });
  copyFileSync(join(here, 'bare/page.html'), join(dir, 'page.html'));
  return join(dir, 'page.html');
}

// Read in both pages the same way: where start-up ended, and how much it built.
const READ_OPEN = `
  const d = document.documentElement.dataset;
  if (d.startupError) return { error: d.startupError };
  if (!d.startupPainted) return null;
  const editor = document.querySelector('.pane.active .ProseMirror') ?? document.querySelector('#editor .ProseMirror');
  return { origin: performance.timeOrigin, painted: Number(d.startupPainted),
           editable: editor?.isContentEditable === true, elements: editor ? editor.getElementsByTagName('*').length : 0,
           sourceMode: !!document.querySelector('.pane.active .pane-source:not([hidden])'),
           title: document.title, notice: document.getElementById('toast')?.textContent ?? '' };`;

// A large document shows its first screens first and its rest after them: when the rest went in.
const READ_WHOLE = `
  if (document.querySelector('.ProseMirror[data-loading]')) return null;
  const rest = performance.getEntriesByName('vaxel-parse-rest').pop();
  return { origin: performance.timeOrigin, whole: rest ? rest.startTime + rest.duration : null };`;

async function readOpen(driver, pid) {
  const page = await until(() => driver.executeScript(READ_OPEN), OPEN_TIMEOUT_MS, 'the document editable and painted');
  if (page.error) throw new Error(page.error);
  const whole = await until(() => driver.executeScript(READ_WHOLE), OPEN_TIMEOUT_MS, 'the whole document in');
  const total = page.origin + page.painted - processStartMs(pid);
  return { ...page, total, whole: whole.whole === null ? total : whole.origin + whole.whole - processStartMs(pid) };
}

// Typing in the middle: a paragraph half-way down, scrolled to the centre and clicked.
const TYPING_SETUP = `
  const editor = document.querySelector('.pane.active .ProseMirror') ?? document.querySelector('#editor .ProseMirror');
  const paras = editor.querySelectorAll(':scope > p, :scope > * > p');
  const p = paras[Math.floor(paras.length / 2)];
  p.scrollIntoView({ block: 'center' });
  window.__keys = [];
  window.__input = [];
  let keyAt = null;
  document.addEventListener('keydown', (e) => { keyAt = e.timeStamp; }, true);
  document.addEventListener('input', (e) => {
    const t0 = e.timeStamp;
    const k0 = keyAt ?? t0;
    keyAt = null;
    requestAnimationFrame(() => {
      window.__input.push(performance.now() - t0);
      setTimeout(() => window.__keys.push(performance.now() - k0), 0);
    });
  }, true);
  return p;`;

async function typeInMiddle(driver) {
  const target = await driver.executeScript(TYPING_SETUP);
  await target.click();
  for (let i = 0; i < KEYSTROKES; i++) await driver.actions().sendKeys('x').perform();
  await until(() => driver.executeScript(`return window.__keys.length >= ${KEYSTROKES}`), 60000, 'keystrokes');
  return driver.executeScript('return { keys: window.__keys, input: window.__input }');
}

async function measureVaxel(bytes, typing) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const app = await startApp({ dir, files: { 'big.md': generateMarkdown(bytes) }, args: [join(dir, 'work', 'big.md')] });
  try {
    const page = await readOpen(app.driver, await app.pid());
    if (/too large|refused/i.test(page.notice)) return { refused: page.notice };
    if (page.sourceMode) return { sourceMode: page.notice, total: page.total };
    if (!page.editable || !page.title.startsWith('big.md')) throw new Error(`not loaded: ${page.notice || JSON.stringify(page)}`);
    return { ...page, typing: typing ? await typeInMiddle(app.driver) : null };
  } finally {
    await app.stop({ remove: true });
  }
}

async function measureBare(binary, pagePath, docPath, bytes, typing) {
  writeFileSync(docPath, generateMarkdown(bytes));
  const bare = await startBare(binary, pagePath);
  try {
    const page = await readOpen(bare.driver, bare.pid);
    return { ...page, typing: typing ? await typeInMiddle(bare.driver) : null };
  } finally {
    await bare.stop();
  }
}

const fmt = (ms) => (ms >= 10000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(0)} ms`);
const keyLine = (t) =>
  `key → painted ${median(t.keys).toFixed(1)} / ${pct(t.keys, 95).toFixed(1)} ms, input → frame ${median(t.input).toFixed(1)} / ${pct(t.input, 95).toFixed(1)} ms`;

const bareWindow = buildBareWindow();
const pageDir = mkdtempSync(join(tmpdir(), 'vaxel-bench-bare-page-'));
const lines = [];
try {
  const pagePath = await buildBarePage(pageDir);
  const docPath = join(pageDir, 'doc.md');
  for (const [label, bytes] of SIZES) {
    const ours = [];
    const bare = [];
    let refused = null;
    for (let r = 0; r < RUNS; r++) {
      const typing = r === 0;
      // Alternate which side goes first, so a drift in the machine's load hits both.
      const order = r % 2 === 0 ? ['vaxel', 'bare'] : ['bare', 'vaxel'];
      for (const side of order) {
        if (side === 'bare') bare.push(await measureBare(bareWindow.binary, pagePath, docPath, bytes, typing));
        else if (!refused) {
          const run = await measureVaxel(bytes, typing);
          if (run.refused || run.sourceMode) refused = run;
          else ours.push(run);
        }
      }
    }
    const bareTotal = median(bare.map((r) => r.total));
    const target = TARGETS[label] ? ` (target ≤ ${fmt(TARGETS[label])})` : '';
    if (refused) {
      lines.push(
        `open ${label}: vaxel ${refused.refused ? `refused: ${refused.refused}` : `source mode (${fmt(refused.total)}): ${refused.sourceMode}`}; ` +
          `bare ProseMirror ${fmt(bareTotal)}${target}`,
      );
    } else {
      const ourTotal = median(ours.map((r) => r.total));
      lines.push(
        `open ${label}, process start → editable and painted: vaxel ${fmt(ourTotal)} [${ours.map((r) => fmt(r.total)).join(', ')}], ` +
          `bare ProseMirror ${fmt(bareTotal)} [${bare.map((r) => fmt(r.total)).join(', ')}], ratio ${(ourTotal / bareTotal).toFixed(2)}${target}`,
      );
      lines.push(
        `  elements in the editor at the first painted frame: vaxel ${median(ours.map((r) => r.elements))}, bare ${median(bare.map((r) => r.elements))}`,
      );
      lines.push(`  the whole document in the editor (its rest parsed after the first paint): vaxel ${fmt(median(ours.map((r) => r.whole)))}`);
      const ourTyping = ours.find((r) => r.typing)?.typing;
      const bareTyping = bare.find((r) => r.typing)?.typing;
      if (ourTyping && bareTyping) {
        lines.push(`  ${KEYSTROKES} keys in the middle, median / p95: vaxel ${keyLine(ourTyping)}`);
        lines.push(`  ${' '.repeat(String(KEYSTROKES).length)}                          bare ${keyLine(bareTyping)}`);
        lines.push(
          `  key → painted p95 ratio ${(pct(ourTyping.keys, 95) / pct(bareTyping.keys, 95)).toFixed(2)} (target p95 ≤ ${KEY_TARGET_MS} ms)`,
        );
      }
    }
    console.log(lines.splice(0).join('\n'));
  }
} finally {
  bareWindow.remove();
  rmSync(pageDir, { recursive: true, force: true });
}
console.log('(both under WebDriver automation and Xvfb, compositing off, runs interleaved; first screen before the rest: fewer elements than the bare page at the first painted frame)');
