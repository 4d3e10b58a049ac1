// Opening large documents, and typing in their middle, in the real program
// under Xvfb, beside a bare ProseMirror page (bare/page.js: markdown-it into
// plain ProseMirror, everything in the DOM) in a bare WebKitGTK window started,
// driven and timed the same way, runs interleaved.
//
//   node bench/open_large/run.mjs            (after ./scripts/build)
//   BENCH_RUNS=3 BENCH_DOCS="real,generated" BENCH_SIZES="100 KB,1 MB,5 MB" BENCH_KEYS=200
//   BENCH_SMOKE=1: one run of a tiny document of each kind, a few keys
//   BENCH_KEYS_ONLY=1: only the keys (vaxel launched with the file, and the floor)
//
// Documents: real Markdown (READMEs, changelogs and docs nobody here wrote,
// with their link definitions, see ../realMarkdown.mjs) and generated Markdown
// (./generate.mjs). Per document, each side, two ways:
//  - launched with the file on the command line, from the program's start (the
//    harness's clock just before it asks the driver to start the program);
//  - chosen in the running window (the program's Open, the bare page's own
//    reading of the file), from the moment it is chosen, with the longest task
//    meanwhile (the longest gap between the beats of a 4 ms timer).
// Both events are read on both sides: the first screen (the frame painted after
// the document shows) and the whole document (the frame painted after its last
// part went in; the bare page shows everything at once). Each ratio is taken on
// one event. Then keys are typed in the middle of the document: each side is
// scrolled half-way, a paragraph at the centre is clicked and the caret's place
// in the document checked; key → painted is the key event to the task after the
// next animation frame, over the keys of every run. The keys go in bursts, each
// followed by a pause whose frames over 50 ms are counted (../frames.mjs). The
// floor, in the same run: the same keys, count and rhythm in a one-paragraph
// document of the same window, whatever the engine's paint costs; each size's
// p95 is held to 1.2× it.
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startApp, until, REPO } from '../../tests/e2e/harness.mjs';
import { buildBareWindow, startBare } from '../bare/launch.mjs';
import { generateMarkdown } from './generate.mjs';
import { realMarkdown } from '../realMarkdown.mjs';
import { SMOKE, loadavg, median, percentile } from '../stats.mjs';
import { RECORD_FRAMES, LAST_INPUT, READ_FRAMES, LONG_FRAME_MS, frameFigures } from '../frames.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const ALL_SIZES = SMOKE
  ? [['20 KB', 20 * 1024]]
  : [
      ['100 KB', 100 * 1024],
      ['1 MB', 1024 * 1024],
      ['5 MB', 5 * 1024 * 1024],
    ];
const SIZES = process.env.BENCH_SIZES && !SMOKE ? ALL_SIZES.filter(([label]) => process.env.BENCH_SIZES.split(',').includes(label)) : ALL_SIZES;
const KINDS = (process.env.BENCH_DOCS ?? 'real,generated').split(',');
const RUNS = SMOKE ? 1 : Number(process.env.BENCH_RUNS ?? 3);
const KEYSTROKES = SMOKE ? 5 : Number(process.env.BENCH_KEYS ?? 200);
const OPEN_TIMEOUT_MS = 300000;
/** After the whole document is in, the beats go on this long: the work that follows a load counts too. */
const SETTLE_MS = 1000;
const KEY_TARGET_MS = 16.7;
/** Tasks longer than this while opening are listed with the page's measures inside them. */
const LONG_TASK_MS = 50;
/** Keys are typed in bursts of this many, one key per driver call, each burst followed by a pause. */
const BURST_KEYS = SMOKE ? 5 : 50;
const PAUSE_MS = SMOKE ? 1000 : 3000;
/** The floor: the same keys in a one-paragraph document of the same window, whatever the engine's paint costs. */
const FLOOR_TEXT = 'A single paragraph of ordinary prose, long enough to hold the caret in its middle while keys are typed.\n';
const FLOOR_TARGET = 1.2;
/** Only the keys: vaxel launched with the file, and the floor; no opening chosen in the window, no bare page. */
const KEYS_ONLY = process.env.BENCH_KEYS_ONLY === '1';

/** The document of a kind and size, made once per run of the bench. */
const documents = new Map();
function documentOf(kind, bytes) {
  const key = `${kind} ${bytes}`;
  if (!documents.has(key)) {
    documents.set(key, kind === 'real' ? realMarkdown(bytes) : { text: generateMarkdown(bytes), files: 0, definitions: 0 });
  }
  return documents.get(key);
}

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
  // The same page, started empty: a file is chosen in it afterwards.
  writeFileSync(join(dir, 'open.html'), `<script>window.bareEmpty = true;</script>\n${readFileSync(join(here, 'bare/page.html'), 'utf8')}`);
  return { launch: join(dir, 'page.html'), empty: join(dir, 'open.html') };
}

const SURFACE = `(document.querySelector('.pane.active .ProseMirror') ?? document.querySelector('#editor .ProseMirror'))`;

// Read in both pages the same way: where start-up ended, and how much it built.
const READ_OPEN = `
  const d = document.documentElement.dataset;
  if (d.startupError) return { error: d.startupError };
  if (!d.startupPainted) return null;
  const editor = ${SURFACE};
  return { origin: performance.timeOrigin, painted: Number(d.startupPainted),
           editable: editor?.isContentEditable === true, elements: editor ? editor.getElementsByTagName('*').length : 0,
           sourceMode: !!document.querySelector('.pane.active .pane-source:not([hidden])'),
           title: document.title, notice: document.getElementById('toast')?.textContent ?? '' };`;

// The whole document in: a document loaded in parts marks the frame painted after its rest; any other is whole at once.
const READ_WHOLE = `
  if (document.querySelector('.ProseMirror[data-loading]')) return null;
  const rest = performance.getEntriesByName('vaxel-parse-rest').pop();
  if (!rest) return { whole: null };
  const painted = performance.getEntriesByName('vaxel-rest-painted').pop();
  return painted ? { whole: performance.timeOrigin + painted.startTime } : null;`;

async function readLaunch(driver, launchedAt) {
  const page = await until(() => driver.executeScript(READ_OPEN), OPEN_TIMEOUT_MS, 'the document editable and painted');
  if (page.error) throw new Error(page.error);
  const first = page.origin + page.painted - launchedAt;
  const { whole } = await until(() => driver.executeScript(READ_WHOLE), OPEN_TIMEOUT_MS, 'the whole document in');
  return { ...page, first, whole: whole === null ? first : whole - launchedAt };
}

// Beats of a 4 ms timer from the moment the file is chosen: the longest gap is the longest task.
const BEATS = `
  const r = (window.__open = { chosen: performance.now(), longest: 0, first: null, whole: null, done: false, long: [] });
  let last = r.chosen;
  const beat = () => {
    const now = performance.now();
    r.longest = Math.max(r.longest, now - last);
    if (now - last > ${LONG_TASK_MS}) r.long.push([last, now]);
    last = now;
    if (!r.done) setTimeout(beat, 4);
  };
  setTimeout(beat, 4);
  r.finish = (whole) => { r.whole = whole; setTimeout(() => { r.done = true; }, ${SETTLE_MS}); };`;

// vaxel: the first screen is the frame after the document's title shows; the whole, the frame after its rest.
const WATCH_VAXEL = `
  const r = window.__open;
  const name = arguments[0];
  const frame = () => {
    const shown = document.title.startsWith(name);
    const loading = !!document.querySelector('.pane.active .ProseMirror[data-loading]');
    if (shown && r.first === null && !r.firstSeen) {
      r.firstSeen = true;
      setTimeout(() => { r.first = performance.now() - r.chosen; }, 0);
    }
    if (shown && !loading && !r.wholeSeen) {
      r.wholeSeen = true;
      setTimeout(() => r.finish(performance.now() - r.chosen), 0);
    }
    if (!r.wholeSeen) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

/** The page's measures of an open's steps up to the first screen: reading the file, the definitions walk, the first part's parse, building and drawing it. */
const OPEN_STEPS = ['vaxel-open-read', 'vaxel-open-prepare', 'vaxel-first-parse', 'vaxel-first-state'];

const READ_CHOSEN = `
  const r = window.__open;
  if (!r.done) return null;
  const d = document.documentElement.dataset;
  const first = r.first ?? (d.openPainted ? Number(d.openPainted) - r.chosen : null);
  // The page's own measures (names starting "vaxel-") that lie within each long task: what it was spent on.
  const measures = performance.getEntriesByType('measure').filter((m) => m.name.startsWith('vaxel-'));
  const tasks = r.long.map(([from, to]) => ({
    at: from - r.chosen,
    ms: to - from,
    parts: measures.filter((m) => m.startTime >= from - 1 && m.startTime + m.duration <= to + 1).map((m) => [m.name, m.duration]),
  }));
  // The longest task up to the first screen: one that ends by it (the first screen's frame ends the task before it).
  const firstLongest = Math.max(0, ...r.long.filter(([, to]) => first !== null && to - r.chosen <= first + 1).map(([from, to]) => to - from));
  // The open's own steps up to the first screen, the last of each after the moment it was chosen.
  const steps = Object.fromEntries(${JSON.stringify(OPEN_STEPS)}.map((name) => [name, measures.filter((m) => m.name === name && m.startTime >= r.chosen).pop()?.duration ?? null]));
  return { first, whole: r.whole ?? first, longest: r.longest, firstLongest, tasks, steps };`;

// Typing in the middle: scrolled half-way, the paragraph nearest the centre is clicked.
const SCROLL_TO_MIDDLE = `
  const scroller = document.querySelector('.pane.active .pane-scroller') ?? document.getElementById('scroller');
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
  return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300))));`;

const PARAGRAPH_AT_CENTRE = `
  const scroller = document.querySelector('.pane.active .pane-scroller') ?? document.getElementById('scroller');
  const box = scroller.getBoundingClientRect();
  const centre = box.top + box.height / 2;
  let best = null;
  let distance = Infinity;
  for (const p of ${SURFACE}.querySelectorAll('p')) {
    const r = p.getBoundingClientRect();
    if (r.bottom < box.top || r.top > box.bottom || p.textContent.trim().length < 3) continue;
    const d = Math.abs((r.top + r.bottom) / 2 - centre);
    if (d < distance) { distance = d; best = p; }
  }
  return best;`;

// Where the caret is in the document: its top-level block's place among all of them (groups and boxes included).
const CARET_PLACE = `
  const editor = ${SURFACE};
  const selection = document.getSelection();
  let node = selection.anchorNode;
  while (node && node.parentNode !== editor) node = node.parentNode;
  if (!node) return null;
  return Array.prototype.indexOf.call(editor.children, node) / Math.max(1, editor.children.length - 1);`;

const LISTEN_KEYS = `
  window.__keys = [];
  let keyAt = null;
  document.addEventListener('keydown', (e) => { keyAt = e.timeStamp; }, true);
  document.addEventListener('input', () => {
    const k0 = keyAt ?? performance.now();
    keyAt = null;
    requestAnimationFrame(() => setTimeout(() => window.__keys.push(performance.now() - k0), 0));
  }, true);`;

// Keys in bursts, each followed by a pause whose frames are recorded (../frames.mjs).
// The floor's one paragraph is its whole document: its caret is not checked for the middle.
async function typeInMiddle(driver, { floor = false } = {}) {
  await driver.executeScript(SCROLL_TO_MIDDLE);
  const target = await driver.executeScript(PARAGRAPH_AT_CENTRE);
  if (!target) throw new Error('no paragraph at the centre of the scrolled document');
  await target.click();
  const { place } = await until(async () => {
    const at = await driver.executeScript(CARET_PLACE);
    return at === null ? null : { place: at };
  }, 5000, 'the caret in the document');
  if (!floor && (place < 0.3 || place > 0.7)) throw new Error(`the caret is at ${Math.round(100 * place)} % of the document, not in its middle`);
  await driver.executeScript(LISTEN_KEYS + RECORD_FRAMES);
  const burstEnds = [];
  for (let typed = 0; typed < KEYSTROKES; ) {
    const burst = Math.min(BURST_KEYS, KEYSTROKES - typed);
    for (let i = 0; i < burst; i++) await driver.actions().sendKeys('x').perform();
    typed += burst;
    await until(() => driver.executeScript(`return window.__frames.inputs.length >= ${typed}`), 60000, 'keystrokes');
    burstEnds.push(await driver.executeScript(LAST_INPUT));
    await new Promise((done) => setTimeout(done, PAUSE_MS));
  }
  await until(() => driver.executeScript(`return window.__keys.length >= ${KEYSTROKES}`), 60000, 'keystrokes painted');
  return {
    place,
    keys: await driver.executeScript('return window.__keys'),
    frames: frameFigures(await driver.executeScript(READ_FRAMES), burstEnds, PAUSE_MS),
  };
}

async function vaxelLaunched(text, typing, floor = false) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const app = await startApp({ dir, files: { 'big.md': text }, args: [join(dir, 'work', 'big.md')] });
  try {
    const page = await readLaunch(app.driver, app.launchedAt);
    if (/too large|refused/i.test(page.notice)) return { refused: page.notice };
    if (page.sourceMode) return { refused: `source mode: ${page.notice}` };
    if (!page.editable || !page.title.startsWith('big.md')) throw new Error(`not loaded: ${page.notice || JSON.stringify(page)}`);
    return { ...page, typing: typing ? await typeInMiddle(app.driver, { floor }) : null };
  } finally {
    await app.stop({ remove: true });
  }
}

async function vaxelChosen(text) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const app = await startApp({ dir, files: { 'big.md': text } });
  try {
    // Chosen once the modules loaded after the first paint are in, as a user's choice in the dialog comes later
    // still: a document opened before then waits for its reader's module, which would count against the smallest size.
    await until(() => app.eval('return document.documentElement.dataset.startupLoaded'), 60000, 'start-up');
    await app.answerDialogs([join(app.work, 'big.md')]);
    await app.eval(BEATS);
    await app.eval(WATCH_VAXEL, 'big.md');
    await app.eval('window.__vaxel.dispatch("menu", "open")');
    return await until(() => app.eval(READ_CHOSEN), OPEN_TIMEOUT_MS, 'the chosen document in');
  } finally {
    await app.stop({ remove: true });
  }
}

async function bareLaunched(binary, page, docPath, text, typing) {
  writeFileSync(docPath, text);
  const bare = await startBare(binary, page);
  try {
    const opened = await readLaunch(bare.driver, bare.launchedAt);
    return { ...opened, typing: typing ? await typeInMiddle(bare.driver) : null };
  } finally {
    await bare.stop();
  }
}

async function bareChosen(binary, page, docPath, text) {
  writeFileSync(docPath, text);
  const bare = await startBare(binary, page);
  try {
    await until(() => bare.driver.executeScript('return document.documentElement.dataset.startupPainted'), 60000, 'start-up');
    await bare.driver.executeScript(BEATS);
    await bare.driver.executeScript(`
      window.openDocument('doc.md').then(() => {
        const wait = () => (document.documentElement.dataset.openPainted ? window.__open.finish(Number(document.documentElement.dataset.openPainted) - window.__open.chosen) : setTimeout(wait, 1));
        wait();
      });`);
    return await until(() => bare.driver.executeScript(READ_CHOSEN), OPEN_TIMEOUT_MS, 'the chosen document in');
  } finally {
    await bare.stop();
  }
}

const fmt = (ms) => (ms >= 10000 ? `${(ms / 1000).toFixed(1)} s` : `${ms.toFixed(0)} ms`);
const list = (runs, key) => runs.map((r) => fmt(r[key])).join(', ');
const ratio = (a, b) => (a / b).toFixed(2);
const pair = (label, ours, bare, key) => {
  const o = median(ours.map((r) => r[key]));
  const b = median(bare.map((r) => r[key]));
  return { o, line: `  ${label}: vaxel ${fmt(o)} [${list(ours, key)}], bare ProseMirror ${fmt(b)} [${list(bare, key)}], ratio ${ratio(o, b)}` };
};
const keyFigures = (runs) => {
  const keys = runs.flatMap((r) => r.typing?.keys ?? []);
  const frames = runs.filter((r) => r.typing).map((r) => r.typing.frames);
  const long = frames.flatMap((f) => f.pauseLongMs);
  return {
    p50: median(keys),
    p95: percentile(keys, 95),
    places: runs.filter((r) => r.typing).map((r) => `${Math.round(100 * r.typing.place)} %`),
    pauses: {
      long: long.length,
      line: `in the pauses: longest frame ${Math.max(0, ...frames.map((f) => f.pauseMax)).toFixed(0)} ms, ${long.length} over ${LONG_FRAME_MS} ms${long.length ? ` [${long.map((g) => g.toFixed(0)).join(', ')} ms]` : ''}`,
    },
  };
};

function printKeys(ours, bare, floor) {
  if (KEYSTROKES === 0) return;
  const o = keyFigures(ours.launched);
  const f = keyFigures(floor);
  const held = o.p95 / f.p95;
  if (held > FLOOR_TARGET || o.pauses.long > 0) missed = true;
  console.log(
    `  ${KEYSTROKES} keys × ${RUNS} runs in the middle, in bursts of ${BURST_KEYS} each followed by a ${PAUSE_MS / 1000} s pause (caret at ${o.places.join(', ')} of vaxel's document), key → painted p50 / p95:`,
  );
  console.log(`    vaxel ${o.p50.toFixed(1)} / ${o.p95.toFixed(1)} ms; ${o.pauses.line}`);
  console.log(`    floor (the same keys in a one-paragraph document of the same window) ${f.p50.toFixed(1)} / ${f.p95.toFixed(1)} ms; ${f.pauses.line}`);
  console.log(`    p95 ${held.toFixed(2)}× the floor (target ≤ ${FLOOR_TARGET}×; no pause frame over ${LONG_FRAME_MS} ms; p95 ≤ ${KEY_TARGET_MS} ms on a quiet machine)`);
  if (bare.launched.length) {
    const b = keyFigures(bare.launched);
    console.log(`    bare ProseMirror (caret at ${b.places.join(', ')}) ${b.p50.toFixed(1)} / ${b.p95.toFixed(1)} ms, vaxel's p95 ratio to it ${ratio(o.p95, b.p95)}; ${b.pauses.line}`);
  }
}

/** Long tasks as "ms at ms after choosing (measure ms, …)", the measures summed by name. */
function taskList(tasks = []) {
  if (!tasks.length) return 'none';
  return tasks
    .map((task) => {
      const sums = new Map();
      for (const [name, ms] of task.parts) sums.set(name, (sums.get(name) ?? 0) + ms);
      const parts = [...sums].map(([name, ms]) => `${name.replace(/^vaxel-/, '')} ${ms.toFixed(0)}`).join(', ');
      return `${task.ms.toFixed(0)} ms at ${fmt(task.at)}${parts ? ` (${parts})` : ''}`;
    })
    .join('; ');
}

const bareWindow = buildBareWindow();
const pageDir = mkdtempSync(join(tmpdir(), 'vaxel-bench-bare-page-'));
/** The chosen-in-window first screen of each kind at its smallest size: what the larger ones are held to. */
const smallest = new Map();
let missed = false;
try {
  const pages = await buildBarePage(pageDir);
  const docPath = join(pageDir, 'doc.md');
  for (const kind of KINDS) {
    for (const [label, bytes] of SIZES) {
      const doc = documentOf(kind, bytes);
      const loadAtStart = loadavg();
      const ours = { launched: [], chosen: [] };
      const bare = { launched: [], chosen: [] };
      const floor = [];
      let refused = null;
      for (let r = 0; r < RUNS && !refused; r++) {
        // Alternate which side goes first, so a drift in the machine's load hits both.
        const order = (r % 2 === 0 ? ['vaxel', 'floor', 'bare'] : ['bare', 'floor', 'vaxel']).filter((side) => !KEYS_ONLY || side !== 'bare');
        for (const side of order) {
          if (side === 'floor') {
            if (KEYSTROKES > 0) floor.push(await vaxelLaunched(FLOOR_TEXT, true, true));
          } else if (side === 'bare') {
            bare.launched.push(await bareLaunched(bareWindow.binary, pages.launch, docPath, doc.text, KEYSTROKES > 0));
            bare.chosen.push(await bareChosen(bareWindow.binary, pages.empty, docPath, doc.text));
          } else {
            const launched = await vaxelLaunched(doc.text, KEYSTROKES > 0);
            if (launched.refused) refused = launched.refused;
            else {
              ours.launched.push(launched);
              if (!KEYS_ONLY) ours.chosen.push(await vaxelChosen(doc.text));
            }
          }
        }
      }
      const what = kind === 'real' ? `real Markdown, ${doc.files} files, ${doc.definitions} definition lines` : 'generated Markdown';
      console.log(`${label} of ${what}, median of ${RUNS} (load average ${loadAtStart} at the start, ${loadavg()} at the end)`);
      if (refused) {
        console.log(`  vaxel refused it: ${refused}`);
        continue;
      }
      if (KEYS_ONLY) {
        printKeys(ours, bare, floor);
        continue;
      }
      console.log(pair('launched with the file, start → first screen', ours.launched, bare.launched, 'first').line);
      console.log(pair('launched with the file, start → whole document', ours.launched, bare.launched, 'whole').line);
      const firstChosen = pair('chosen in the window → first screen', ours.chosen, bare.chosen, 'first');
      const wholeChosen = pair('chosen in the window → whole document', ours.chosen, bare.chosen, 'whole');
      const longest = pair('longest task while opening (chosen)', ours.chosen, bare.chosen, 'longest');
      console.log(firstChosen.line);
      console.log(wholeChosen.line);
      console.log(longest.line);
      console.log(`  longest task up to the first screen (chosen): vaxel ${fmt(median(ours.chosen.map((r) => r.firstLongest)))} [${list(ours.chosen, 'firstLongest')}]`);
      const steps = OPEN_STEPS.map((name) => {
        const figures = ours.chosen.map((run) => run.steps?.[name]).filter((ms) => ms !== null && ms !== undefined);
        return `${name.replace(/^vaxel-/, '')} ${figures.length ? fmt(median(figures)) : '–'}`;
      });
      console.log(`  vaxel's steps to the first screen (chosen, medians): ${steps.join(', ')}`);
      for (const [i, run] of ours.chosen.entries()) console.log(`  vaxel's tasks over ${LONG_TASK_MS} ms, run ${i + 1}: ${taskList(run.tasks)}`);
      console.log(`  elements in the editor at the first painted frame: vaxel ${median(ours.launched.map((r) => r.elements))}, bare ${median(bare.launched.map((r) => r.elements))}`);
      if (!smallest.has(kind)) smallest.set(kind, firstChosen.o);
      const targets = [];
      if (label !== SIZES[0][0]) {
        const held = firstChosen.o / smallest.get(kind);
        targets.push(`first screen ${held.toFixed(2)}× that of ${SIZES[0][0]} (≤ 1.5×)`);
        if (held > 1.5) missed = true;
      }
      const wholeTarget = { '1 MB': 3000, '5 MB': 10000 }[label];
      if (wholeTarget) {
        targets.push(`whole ${fmt(wholeChosen.o)} (≤ ${fmt(wholeTarget)})`);
        if (wholeChosen.o > wholeTarget) missed = true;
      }
      if (label === '1 MB' || label === '5 MB') {
        targets.push(`longest task ${fmt(longest.o)} (≤ 100 ms)`);
        if (longest.o > 100) missed = true;
      }
      if (targets.length) console.log(`  targets, chosen in the window: ${targets.join('; ')}`);
      printKeys(ours, bare, floor);
    }
  }
} finally {
  bareWindow.remove();
  rmSync(pageDir, { recursive: true, force: true });
}
console.log(`(both under WebDriver automation and Xvfb, compositing off, runs interleaved${missed ? '; a target was missed' : ''})`);
