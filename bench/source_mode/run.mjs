// Source mode on a 1 MB document in the real program under Xvfb: entering and
// leaving (unedited, then after one edit), each with its parts, and whether the
// text came back byte for byte; the caret in a paragraph in the document's
// middle. A generated document and real Markdown (../realMarkdown.mjs).
//
//   node bench/source_mode/run.mjs            (after ./scripts/build; BENCH_SMOKE=1: a tiny document, one run;
//                                              BENCH_KB=n: documents of n KB instead of 1 MB; BENCH_RUNS=n)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SOURCE_VIEW, startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';
import { realMarkdown } from '../realMarkdown.mjs';
import { SMOKE, loadavg, median } from '../stats.mjs';
import { LAST_INPUT, READ_FRAMES, RECORD_FRAMES, frameFigures } from '../frames.mjs';

const RUNS = SMOKE ? 1 : Number(process.env.BENCH_RUNS ?? 3);
const BYTES = SMOKE ? 20 * 1024 : Number(process.env.BENCH_KB ?? 1024) * 1024;
const BURSTS = SMOKE ? 1 : 4;
const BURST_KEYS = 10;
const PAUSE_MS = 1500;

/**
 * Keys typed in source mode at the caret (the middle of the document), in
 * bursts with pauses: the longest frame while typing (it paints the keys) and
 * in the pauses, and the median frame while typing. Keys go to whatever has
 * the focus, so the figures hold for any text view.
 */
async function typing(app) {
  await app.eval(RECORD_FRAMES);
  const bursts = [];
  for (let b = 0; b < BURSTS; b++) {
    await app.driver.actions().sendKeys('y'.repeat(BURST_KEYS)).perform();
    bursts.push(await app.eval(LAST_INPUT));
    await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
  }
  const recorded = await app.eval(READ_FRAMES);
  const figures = frameFigures(recorded, bursts, PAUSE_MS);
  // Frames from each burst's first key to the frame that paints its last one.
  const typed = [];
  let previous = -Infinity;
  for (const last of bursts) {
    const first = recorded.inputs.find((at) => at > previous);
    const painted = recorded.frames.find(([end]) => end > last);
    typed.push(...recorded.frames.filter(([end]) => end > first && end <= last), ...(painted ? [painted] : []));
    previous = last;
  }
  return { ...figures, typingMedian: median(typed.map(([, gap]) => gap)) };
}

// The caret in the paragraph nearest the centre once the document is scrolled half-way.
const CARET_IN_MIDDLE = `
  const done = arguments[arguments.length - 1];
  const scroller = document.querySelector('.pane.active .pane-scroller');
  scroller.scrollTop = (scroller.scrollHeight - scroller.clientHeight) / 2;
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
    const box = scroller.getBoundingClientRect();
    const centre = box.top + box.height / 2;
    let best = null;
    let distance = Infinity;
    for (const p of document.querySelectorAll('.pane.active .ProseMirror p')) {
      const r = p.getBoundingClientRect();
      if (r.bottom < box.top || r.top > box.bottom || !p.firstChild || p.firstChild.nodeType !== 3 || p.firstChild.length < 4) continue;
      const d = Math.abs((r.top + r.bottom) / 2 - centre);
      if (d < distance) { distance = d; best = p; }
    }
    if (!best) return done(null);
    best.closest('.ProseMirror').focus();
    getSelection().collapse(best.firstChild, 3);
    done(best.textContent.slice(0, 40));
  }, 300)));`;

/** Runs the "source" action and waits for the next painted frame; answers the time and the parts measured. */
const SWITCH = `
  const done = arguments[arguments.length - 1];
  performance.clearMeasures();
  const t0 = performance.now();
  window.__vaxel.dispatch('menu', 'source');
  requestAnimationFrame(() => setTimeout(() => {
    const parts = {};
    for (const m of performance.getEntriesByType('measure'))
      if (m.name.startsWith('vaxel-source-')) parts[m.name.slice(13)] = m.duration;
    done({ total: performance.now() - t0, parts, source: !document.querySelector('.pane.active .pane-source').hidden });
  }, 0));`;

async function measure(kind, text) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const file = join(dir, 'work', 'big.md');
  const app = await startApp({ dir, files: { 'big.md': text }, args: [file] });
  const rows = { enter: [], leave: [], enterAgain: [], leaveEdited: [] };
  let sameText = true;
  let caretAt = '';
  let keys = null;
  const loadAtStart = loadavg();
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
    await until(() => app.eval('return !document.querySelector(".pane.active .ProseMirror[data-loading]")'), 300000, 'the whole document in');
    await app.driver.manage().setTimeouts({ script: 600000 });
    caretAt = await app.driver.executeAsyncScript(CARET_IN_MIDDLE);
    if (caretAt === null) throw new Error('no paragraph in the middle of the document');
    for (let r = 0; r < RUNS; r++) {
      rows.enter.push(await app.driver.executeAsyncScript(SWITCH));
      const first = await app.eval(`return ${SOURCE_VIEW}.state.doc.toString()`);
      rows.leave.push(await app.driver.executeAsyncScript(SWITCH));
      rows.enterAgain.push(await app.driver.executeAsyncScript(SWITCH));
      const again = await app.eval(`return ${SOURCE_VIEW}.state.doc.toString()`);
      // The first entry shows the file's text; later ones hold the edits of the runs before.
      sameText &&= first === again && (r > 0 || first === text);
      // One character typed at the caret, as the view's input handling would.
      await app.eval(`const view = ${SOURCE_VIEW}; const at = view.state.selection.main.head;
        view.dispatch({ changes: { from: at, insert: 'x' }, selection: { anchor: at + 1 }, userEvent: 'input.type' });`);
      rows.leaveEdited.push(await app.driver.executeAsyncScript(SWITCH));
    }
    await app.driver.executeAsyncScript(SWITCH);
    keys = await typing(app);
  } finally {
    await app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  const describe = (label, list) => {
    const parts = {};
    for (const row of list) for (const [k, v] of Object.entries(row.parts)) (parts[k] ??= []).push(v);
    const partText = Object.entries(parts).map(([k, v]) => `${k} ${median(v).toFixed(0)} ms`).join(', ');
    return `  ${label}: median ${median(list.map((r) => r.total)).toFixed(0)} ms [${list.map((r) => r.total.toFixed(0)).join(', ')}] to the next frame (${partText})`;
  };
  console.log(`${kind} Markdown, ${(text.length / 1024).toFixed(0)} KB, ${RUNS} runs, caret in "${caretAt}…" (load average ${loadAtStart} at the start, ${loadavg()} at the end)`);
  console.log(describe('enter source mode', rows.enter));
  console.log(describe('leave, unedited', rows.leave));
  console.log(describe('enter again', rows.enterAgain));
  console.log(describe('leave after one edit', rows.leaveEdited));
  console.log(
    `  typing in source mode, ${BURSTS} bursts of ${BURST_KEYS} keys: median frame ${keys.typingMedian.toFixed(0)} ms, longest ${keys.typingMax.toFixed(0)} ms; ` +
      `in the pauses longest ${keys.pauseMax.toFixed(0)} ms, ${keys.pauseLong} frames over 50 ms`,
  );
  console.log(`  the file's text, unchanged, in source mode and after entering and leaving without an edit: ${sameText ? 'yes' : 'NO'}`);
}

await measure('generated', generateMarkdown(BYTES));
await measure('real', realMarkdown(BYTES).text);
console.log('(target: entering and leaving after an edit ≤ 0.3 s each at 1 MB on a quiet machine)');
