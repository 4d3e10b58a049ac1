// What a large open document costs while nothing happens, and after a pause in
// typing, in the real program under Xvfb, beside an empty window of the same
// build measured in the same run.
//
//   node bench/idle_large/run.mjs            (after ./scripts/build)
//   BENCH_SIZES="1 MB" node bench/idle_large/run.mjs
//
// Figures, per document:
// - idle CPU: share of one core used by the program and its web process over
//   10 s, starting 10 s after the whole document was painted (a document loaded
//   in parts: after its rest went in; before then the load is measured, not
//   idleness) (target ≤ 0.5 %); the web process's share split into its main
//   thread, the JavaScript engine's collector threads and the rest. The
//   opened document holds the caret, and the engine's caret alone keeps a
//   window busy: the floor is a bare WebKitGTK window with the caret in its
//   one-line editable, and the empty window is measured with the caret in its
//   editor too, both in the same run;
// - memory: PSS and private memory of the program with its WebKit processes,
//   after that idle period, and the ratio to the empty window (target ≤ 3×);
// - typing: three bursts of keys in the middle of the document, each followed
//   by a 3 s pause; the longest frame (gap between animation frames) while
//   typing and during the pauses (target: none over 50 ms after a pause),
//   beside the same keys typed into the empty window's editor (the floor: what
//   the engine's paint costs in this window whatever the document).
import { mkdtempSync, readFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';
import { treePids } from '../processTree.mjs';
import { SMOKE, loadavg } from '../stats.mjs';
import { buildBareWindow, startBare } from '../bare/launch.mjs';
import { RECORD_FRAMES, LAST_INPUT, READ_FRAMES, LONG_FRAME_MS, frameFigures } from '../frames.mjs';

// The page's figures for documents loaded in parts (ui/src/editor/large/progressiveLoad.ts).
const PROGRESSIVE_MIN_CHARS = 256 * 1024;
const REST_PAINTED_MARK = 'vaxel-rest-painted';

const ALL_SIZES = SMOKE
  ? [['20 KB', 20 * 1024]]
  : [
      ['1 MB', 1024 * 1024],
      ['5 MB', 5 * 1024 * 1024],
    ];
const SIZES = process.env.BENCH_SIZES && !SMOKE ? ALL_SIZES.filter(([label]) => process.env.BENCH_SIZES.split(',').includes(label)) : ALL_SIZES;
const SETTLE_MS = SMOKE ? 1000 : 10000;
const IDLE_MS = SMOKE ? 1000 : 10000;
const BURSTS = 3;
const BURST_KEYS = 10;
const PAUSE_MS = SMOKE ? 1000 : 3000;
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

function name(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0].split('/').pop();
  } catch {
    return '?';
  }
}

function cpuMs(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const f = fields.slice(fields.lastIndexOf(')') + 2).split(' ');
    return (Number(f[11]) + Number(f[12])) * TICK_MS;
  } catch {
    return 0;
  }
}

function memoryKb(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (key) => Number(new RegExp(`^${key}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0);
    return { pss: field('Pss'), private: field('Private_Clean') + field('Private_Dirty') };
  } catch {
    return { pss: 0, private: 0 };
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mb = (kb) => (kb / 1024).toFixed(0);

// The JavaScript engine's garbage collector runs on threads of its own (their
// names keep their last 15 characters: "HeapHelper", "ollector Thread"). After a
// large document's load it collects what the load left behind once, some seconds
// later: a share of the idle figure that is neither a timer nor painting.
const COLLECTOR_THREAD = /HeapHelper|Collector|ollector Thread/;

/** CPU time of each of `pid`'s threads in ms, with its part: the main thread, a collector thread or another. */
function threadCpuMs(pid) {
  const threads = new Map();
  let tids = [];
  try {
    tids = readdirSync(`/proc/${pid}/task`);
  } catch {}
  for (const tid of tids) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const part = tid === String(pid) ? 'main' : COLLECTOR_THREAD.test(comm) ? 'collector' : 'other';
      threads.set(tid, { part, ms: (Number(f[11]) + Number(f[12])) * TICK_MS });
    } catch {}
  }
  return threads;
}

/** CPU share of one core by process name over IDLE_MS, for the process tree of `pid`; the web process's also by thread. */
async function cpuShares(pid) {
  const tree = treePids(pid);
  const before = tree.map(cpuMs);
  const web = tree.find((p) => name(p) === 'WebKitWebProcess');
  const webBefore = web ? threadCpuMs(web) : null;
  await sleep(IDLE_MS);
  const cpu = {};
  tree.forEach((p, i) => {
    const share = ((cpuMs(p) - before[i]) / IDLE_MS) * 100;
    cpu[name(p)] = (cpu[name(p)] ?? 0) + share;
  });
  const webThreads = {};
  if (web) {
    // A thread that ended during the period is missing from the split (its time is in the process's total).
    Object.assign(webThreads, { main: 0, collector: 0, other: 0 });
    for (const [tid, { part, ms }] of threadCpuMs(web)) {
      webThreads[part] += ((ms - (webBefore.get(tid)?.ms ?? 0)) / IDLE_MS) * 100;
    }
  }
  return { tree, cpu, webThreads, totalCpu: Object.values(cpu).reduce((a, b) => a + b, 0) };
}

/** Idle CPU and memory of a started program, SETTLE_MS after it painted. */
async function idleFigures(app) {
  const pid = await app.pid();
  await sleep(SETTLE_MS);
  const { tree, cpu, webThreads, totalCpu } = await cpuShares(pid);
  const memory = { pss: 0, private: 0, byProcess: {} };
  for (const p of tree) {
    const m = memoryKb(p);
    memory.pss += m.pss;
    memory.private += m.private;
    memory.byProcess[name(p)] = m;
  }
  return { cpu, webThreads, totalCpu, memory };
}

/** The floor: a bare WebKitGTK window with the caret in its editable, idle. */
async function bareFloor() {
  const bareWindow = buildBareWindow();
  const bare = await startBare(bareWindow.binary);
  try {
    await bare.driver.executeScript("document.querySelector('[contenteditable]').focus()");
    await sleep(SETTLE_MS);
    return await cpuShares(bare.pid);
  } finally {
    await bare.stop();
    bareWindow.remove();
  }
}

async function open(files, args) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-idle-'));
  const app = await startApp({ dir, files, args: args(dir) });
  await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
  // A document loaded in parts is whole once the frame after its rest is painted.
  if (Object.values(files).some((text) => text.length >= PROGRESSIVE_MIN_CHARS)) {
    await until(() => app.eval(`return performance.getEntriesByName('${REST_PAINTED_MARK}').length > 0`), 300000, 'the whole document');
  }
  return app;
}

/** Bursts of keys in the middle of the document, each followed by a pause; frame gaps in both. */
async function typing(app) {
  await app.focus();
  const target = await app.eval(`
    const paras = document.querySelectorAll('.pane.active .ProseMirror > p, .pane.active .ProseMirror > .block-group > p');
    const p = paras[Math.floor(paras.length / 2)];
    p.scrollIntoView({ block: 'center' });
    ${RECORD_FRAMES}
    return p;`);
  await target.click();
  const bursts = [];
  for (let b = 0; b < BURSTS; b++) {
    await app.driver.actions().sendKeys('x'.repeat(BURST_KEYS)).perform();
    await until(() => app.eval(`return window.__frames.inputs.length >= ${(b + 1) * BURST_KEYS}`), 60000, 'keys');
    bursts.push(await app.eval(LAST_INPUT));
    await sleep(PAUSE_MS);
  }
  return frameFigures(await app.eval(READ_FRAMES), bursts, PAUSE_MS);
}

const pct = (x) => `${x.toFixed(2)} %`;
const report = (...lines) => console.log(lines.join('\n'));
const shares = (figures) =>
  Object.entries(figures.cpu)
    .map(([n, c]) => {
      const t = n === 'WebKitWebProcess' ? figures.webThreads : null;
      return t ? `${n} ${pct(c)}: main thread ${pct(t.main)}, collector ${pct(t.collector)}, other threads ${pct(t.other)}` : `${n} ${pct(c)}`;
    })
    .join(', ');
const floor = await bareFloor();
report(`floor, a bare WebKitGTK window with the caret in its editable: idle CPU ${pct(floor.totalCpu)} of a core (${shares(floor)})`);
const emptyApp = await open({}, () => []);
let empty;
let emptyCaret;
let emptyFrames;
try {
  empty = await idleFigures(emptyApp);
  await emptyApp.eval("document.querySelector('.pane.active .ProseMirror').focus()");
  emptyCaret = await idleFigures(emptyApp);
  emptyFrames = await typing(emptyApp);
} finally {
  await emptyApp.stop({ remove: true });
}
report(
  `empty window: idle CPU ${pct(empty.totalCpu)} of a core (${shares(empty)}); memory PSS ${mb(empty.memory.pss)} MB, private ${mb(empty.memory.private)} MB`,
  `empty window, caret in the editor: idle CPU ${pct(emptyCaret.totalCpu)} of a core (${shares(emptyCaret)})`,
  `empty window (the floor for keys): longest frame while typing ${emptyFrames.typingMax.toFixed(0)} ms; in the pauses ${emptyFrames.pauseMax.toFixed(0)} ms, ${emptyFrames.pauseLong} frames over ${LONG_FRAME_MS} ms`,
);

for (const [label, bytes] of SIZES) {
  const app = await open({ 'big.md': generateMarkdown(bytes) }, (dir) => [join(dir, 'work', 'big.md')]);
  try {
    const state = await app.eval(`return { editable: document.querySelector('.pane.active .ProseMirror')?.isContentEditable === true, title: document.title, caret: !!document.activeElement?.closest('.ProseMirror'), notice: document.getElementById('toast')?.textContent ?? '' }`);
    if (!state.editable || !state.title.startsWith('big.md')) {
      report(`${label}: not opened in the rich view (${state.notice || state.title})`);
      continue;
    }
    const idle = await idleFigures(app);
    const per = Object.entries(idle.memory.byProcess).map(([n, m]) => `${n} ${mb(m.private)}`).join(', ');
    report(
      `${label}: idle CPU ${pct(idle.totalCpu)} of a core (caret in the document: ${state.caret ? 'yes' : 'no'}), empty window with the caret ${pct(emptyCaret.totalCpu)}, floor ${pct(floor.totalCpu)}, ratio to the floor ${(idle.totalCpu / floor.totalCpu).toFixed(2)} (target ≤ 0.5 %; ${shares(idle)})`,
      `${label}: memory PSS ${mb(idle.memory.pss)} MB (${(idle.memory.pss / empty.memory.pss).toFixed(1)}× empty), private ${mb(idle.memory.private)} MB (${(idle.memory.private / empty.memory.private).toFixed(1)}× empty; target ≤ 3×; private MB by process: ${per})`,
    );
    const frames = await typing(app);
    report(
      `${label}: longest frame while typing ${frames.typingMax.toFixed(0)} ms; in the ${PAUSE_MS / 1000} s pauses after ${BURSTS} bursts of ${BURST_KEYS} keys ${frames.pauseMax.toFixed(0)} ms, ${frames.pauseLong} frames over ${LONG_FRAME_MS} ms (target: none); empty window ${emptyFrames.typingMax.toFixed(0)} / ${emptyFrames.pauseMax.toFixed(0)} ms, ${emptyFrames.pauseLong} over ${LONG_FRAME_MS} ms`,
    );
  } finally {
    await app.stop({ remove: true });
  }
}
