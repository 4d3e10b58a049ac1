// Start-up of an empty window: vaxel beside a bare WebKitGTK window loading a
// one-line editable page, both started, driven and timed the same way
// (WebKitWebDriver under Xvfb, fresh XDG folders, compositing off), runs
// interleaved. Figures, from the program's start (the harness's clock just
// before it asks the driver to start the program, on both sides) to:
//  - the start of the page's navigation (the native side's share);
//  - the page's first contentful paint (performance paint timing);
//  - the window editable and painted (the frame after the page's start-up; the
//    bare page marks the frame after its one line the same way);
// and the peak memory (PSS of the process and its WebKit processes, and their
// private memory, which does not move with other WebKit processes on the
// machine) over the two seconds after that. For vaxel it also prints where the
// page's own start goes, from its navigation: the entry script fetched from the
// asset scheme and compiled (the first of its modules runs; the engine gives no
// resource timing for the scheme, so the two are one step), its modules
// evaluated (the entry's own code runs), the first pane built, start-up done,
// painted.
// Usage: node bench/startup/run.mjs [runs]   (after ./scripts/build)
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { buildBareWindow, startBare } from '../bare/launch.mjs';
import { treePrivateKb, treePssKb } from '../processTree.mjs';
import { SMOKE, loadavg, median } from '../stats.mjs';

const runs = SMOKE ? 1 : Number(process.argv[2] ?? 5);
const SETTLE_MS = 2000;
const TARGET_RATIO = 1.2;


/** Peak PSS and private memory of the tree over `SETTLE_MS` after start-up, in MB. */
async function peakMemory(pid) {
  let pss = 0;
  let own = 0;
  const end = Date.now() + SETTLE_MS;
  while (Date.now() < end) {
    pss = Math.max(pss, treePssKb(pid));
    own = Math.max(own, treePrivateKb(pid));
    await new Promise((r) => setTimeout(r, 100));
  }
  return { peakPssMb: pss / 1024, peakPrivateMb: own / 1024 };
}

// The same script reads both pages: epoch milliseconds of the first contentful
// paint and of the painted frame that follows start-up.
const READ_MARKS = `
  const fcp = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
  const painted = document.documentElement.dataset.startupPainted;
  if (!fcp || !painted) return null;
  return { navigation: performance.timeOrigin, firstPaint: performance.timeOrigin + fcp.startTime,
           painted: performance.timeOrigin + Number(painted) };`;

// vaxel's page timeline, in milliseconds since its navigation.
const READ_TIMELINE = `
  const mark = (name) => performance.getEntriesByName(name, 'mark')[0]?.startTime ?? NaN;
  return {
    scriptRuns: mark('vaxel-start-script'),
    entryRuns: mark('vaxel-start-entry'),
    paneBuilt: mark('vaxel-start-pane'),
    done: mark('vaxel-start-done'),
    painted: Number(document.documentElement.dataset.startupPainted),
  };`;

async function measure(driver, pid, started, timeline = false) {
  const marks = await until(() => driver.executeScript(READ_MARKS), 60000, 'the painted start-up');
  return {
    navigationMs: marks.navigation - started,
    firstPaintMs: marks.firstPaint - started,
    editableMs: marks.painted - started,
    ...(timeline ? { timeline: await driver.executeScript(READ_TIMELINE) } : {}),
    ...(await peakMemory(pid)),
  };
}

async function measureVaxel() {
  const app = await startApp();
  try {
    return await measure(app.driver, await app.pid(), app.launchedAt, true);
  } finally {
    await app.stop({ remove: true });
  }
}

async function measureBare(binary) {
  const bare = await startBare(binary);
  try {
    return await measure(bare.driver, bare.pid, bare.launchedAt);
  } finally {
    await bare.stop();
  }
}

const loadBefore = loadavg();
const bareWindow = buildBareWindow();
const results = { vaxel: [], bare: [] };
try {
  for (let i = 0; i < runs; i++) {
    // Alternate which side goes first, so a drift in the machine's load hits both.
    const order = i % 2 === 0 ? ['vaxel', 'bare'] : ['bare', 'vaxel'];
    for (const side of order) results[side].push(side === 'vaxel' ? await measureVaxel() : await measureBare(bareWindow.binary));
  }
} finally {
  bareWindow.remove();
}

const list = (rs, key) => rs.map((r) => r[key].toFixed(0)).join(', ');
function line(label, key, unit) {
  const v = median(results.vaxel.map((r) => r[key]));
  const b = median(results.bare.map((r) => r[key]));
  console.log(
    `${label} (median of ${runs}): vaxel ${v.toFixed(0)} ${unit} [${list(results.vaxel, key)}], ` +
      `bare WebKitGTK ${b.toFixed(0)} ${unit} [${list(results.bare, key)}], ratio ${(v / b).toFixed(2)}`,
  );
  return v / b;
}
line('process start → page navigation starts (native start-up)', 'navigationMs', 'ms');
line('process start → first contentful paint', 'firstPaintMs', 'ms');
const editable = line('process start → editable and painted', 'editableMs', 'ms');
line('peak memory, process tree PSS', 'peakPssMb', 'MB');
line('peak memory, process tree private', 'peakPrivateMb', 'MB');
// The page's own start, step by step (medians of each step's length over the runs).
const STEPS = [
  ['first script fetched and compiled', null, 'scriptRuns'],
  ['modules evaluated', 'scriptRuns', 'entryRuns'],
  ['first pane built', 'entryRuns', 'paneBuilt'],
  ['start-up done', 'paneBuilt', 'done'],
  ['painted', 'done', 'painted'],
];
const steps = STEPS.map(([label, from, to]) => {
  const ms = median(results.vaxel.map((r) => r.timeline[to] - (from ? r.timeline[from] : 0)));
  return `${label} +${ms.toFixed(0)}`;
});
console.log(`vaxel's page from its navigation (ms, medians): ${steps.join(', ')}`);
console.log(`target: editable and painted ≤ ${TARGET_RATIO}× the bare window (${editable <= TARGET_RATIO ? 'met' : 'missed'})`);
console.log(`(both under WebDriver automation and Xvfb, compositing off, runs interleaved; load average before ${loadBefore}, after ${loadavg()})`);
