// Find in a 1 MB document in the real program: all matches of a common word
// (counted, highlighted, the first moved into view, until the next frame), beside
// a plain indexOf loop over the same text in the same page; and Replace all on
// 10,000 matches.
//
//   node bench/find/run.mjs            (after ./scripts/build)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';

const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const WORD = 'markdown';
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Opens `text` as doc.md and waits until the pane is painted. */
async function openDocument(text) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const file = join(dir, 'work', 'doc.md');
  const app = await startApp({ dir, files: { 'doc.md': text }, args: [file] });
  await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
  return { app, dir };
}

// One search through the bar: input → count shown → next frame painted.
const SEARCH = `
  const [word, done] = arguments;
  const input = document.getElementById('search-input');
  document.getElementById('search-bar').hidden = false;
  input.value = '';
  input.dispatchEvent(new Event('input'));
  requestAnimationFrame(() => setTimeout(() => {
    const t0 = performance.now();
    input.value = word;
    input.dispatchEvent(new Event('input'));
    requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - t0, count: document.getElementById('search-count').textContent })));
  }));`;

// The limit: the same text, lower-cased and scanned with indexOf, in the same page.
const PLAIN = `
  const word = arguments[0];
  const text = document.querySelector('.pane.active .ProseMirror').textContent;
  const t0 = performance.now();
  const hay = text.toLowerCase();
  let n = 0;
  for (let at = hay.indexOf(word); at >= 0; at = hay.indexOf(word, at + word.length)) n += 1;
  return { ms: performance.now() - t0, n };`;

const { app, dir } = await openDocument(generateMarkdown(1024 * 1024));
try {
  const ours = [];
  const plain = [];
  let counted = '';
  for (let r = 0; r < RUNS; r++) {
    const found = await app.driver.executeAsyncScript(SEARCH, WORD);
    ours.push(found.ms);
    counted = found.count;
    plain.push((await app.eval(PLAIN, WORD)).ms);
  }
  const a = median(ours);
  const b = median(plain);
  console.log(`find "${WORD}" in 1 MB (${counted}): vaxel ${a.toFixed(1)} ms, plain indexOf loop ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)} (target ≤ 3)`);
} finally {
  await app.stop();
  rmSync(dir, { recursive: true, force: true });
}

const many = await openDocument('# Many\n\n' + 'ab '.repeat(10000) + '\n');
try {
  const replaced = await many.app.driver.executeAsyncScript(`
    const done = arguments[0];
    const input = document.getElementById('search-input');
    document.getElementById('search-bar').hidden = false;
    input.value = 'ab';
    input.dispatchEvent(new Event('input'));
    requestAnimationFrame(() => setTimeout(() => {
      document.getElementById('replace-input').value = 'c';
      const t0 = performance.now();
      document.getElementById('replace-all').click();
      requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0)));
    }));`);
  console.log(`replace all, 10,000 matches: ${replaced.toFixed(0)} ms to the next frame`);
} finally {
  await many.app.stop();
  rmSync(many.dir, { recursive: true, force: true });
}
