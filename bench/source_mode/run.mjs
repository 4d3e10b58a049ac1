// Source mode on a 1 MB document in the real program under Xvfb: entering and
// leaving (unedited, then after one edit), each with its parts, and whether the
// text came back byte for byte.
//
//   node bench/source_mode/run.mjs            (after ./scripts/build)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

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

const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
const file = join(dir, 'work', 'big.md');
const text = generateMarkdown(1024 * 1024);
const app = await startApp({ dir, files: { 'big.md': text }, args: [file] });
const rows = { enter: [], leave: [], enterAgain: [], leaveEdited: [] };
let sameText = true;
try {
  await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
  await app.driver.manage().setTimeouts({ script: 600000 });
  await app.eval(`const ps = document.querySelectorAll('.pane.active .ProseMirror > p');
    const p = ps[Math.floor(ps.length / 2)]; p.scrollIntoView({block: 'center'});
    getSelection().collapse(p.firstChild, 3);`);
  for (let r = 0; r < RUNS; r++) {
    rows.enter.push(await app.driver.executeAsyncScript(SWITCH));
    const first = await app.eval('return document.querySelector(".pane.active .pane-source").value');
    rows.leave.push(await app.driver.executeAsyncScript(SWITCH));
    rows.enterAgain.push(await app.driver.executeAsyncScript(SWITCH));
    const again = await app.eval('return document.querySelector(".pane.active .pane-source").value');
    sameText &&= first === again;
    await app.eval(`const a = document.querySelector('.pane.active .pane-source');
      a.setRangeText('x', a.selectionStart, a.selectionStart, 'end'); a.dispatchEvent(new Event('input', {bubbles: true}));`);
    rows.leaveEdited.push(await app.driver.executeAsyncScript(SWITCH));
  }
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}

const describe = (label, list) => {
  const parts = {};
  for (const row of list) for (const [k, v] of Object.entries(row.parts)) (parts[k] ??= []).push(v);
  const partText = Object.entries(parts).map(([k, v]) => `${k} ${median(v).toFixed(0)} ms`).join(', ');
  return `${label}: median ${median(list.map((r) => r.total)).toFixed(0)} ms to the next frame (${partText})`;
};
console.log(`document: ${(text.length / 1024).toFixed(0)} KB, ${RUNS} runs`);
console.log(describe('enter source mode', rows.enter));
console.log(describe('leave, unedited', rows.leave));
console.log(describe('enter again', rows.enterAgain));
console.log(describe('leave after one edit', rows.leaveEdited));
console.log(`text unchanged by entering and leaving without an edit: ${sameText ? 'yes' : 'NO'}`);
