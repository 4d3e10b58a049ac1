// Find in a 1 MB document in the real program: all matches of a common word
// (counted, highlighted, the first moved into view, until the next frame),
// beside a plain indexOf loop over the document's whole Markdown text in the
// same page, timed the same way to the next frame; and Replace all on 10,000
// matches. A generated document and real Markdown (../realMarkdown.mjs).
// Every run searches another word, as a user does: a word searched before
// would find its matches kept. The first search after opening also reads the
// document's text; it is printed apart, at once and after a pause of a second.
//
//   node bench/find/run.mjs            (after ./scripts/build; BENCH_SMOKE=1: a tiny document, one run)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';
import { realMarkdown } from '../realMarkdown.mjs';
import { SMOKE, loadavg, median } from '../stats.mjs';

// Both figures wait for the next frame, which comes at any point of its 16.7 ms
// period: enough runs that the medians are not that wait's luck. (At most one
// fewer than the words below, so that every run searches a new word.)
const RUNS = SMOKE ? 1 : Number(process.env.BENCH_RUNS ?? 15);
const BYTES = SMOKE ? 20 * 1024 : 1024 * 1024;
const SIZE = SMOKE ? '20 KB' : '1 MB';
const REPLACED = SMOKE ? 100 : 10000;
const PAUSE_MS = 1000;

/** Opens `text` as doc.md and waits until the pane is painted. */
async function openDocument(text) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const file = join(dir, 'work', 'doc.md');
  const app = await startApp({ dir, files: { 'doc.md': text }, args: [file] });
  await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
  await until(() => app.eval('return !document.querySelector(".pane.active .ProseMirror[data-loading]")'), 300000, 'the whole document in');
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
    const task = performance.now() - t0;
    requestAnimationFrame(() => {
      const frame = performance.now() - t0;
      setTimeout(() => {
        const ms = performance.now() - t0;
        // The search's own parts (the page's vaxel-find-* measures), its task, and the next frame's start.
        const parts = { task, frame };
        for (const e of performance.getEntriesByType('measure')) {
          if (e.startTime < t0 || !e.name.startsWith('vaxel-find-')) continue;
          const name = e.name.slice('vaxel-find-'.length);
          parts[name] = (parts[name] ?? 0) + e.duration;
        }
        done({ ms, parts, count: document.getElementById('search-count').textContent });
      });
    });
  }));`;

// The peer: indexOf over the document's whole Markdown text (lower-cased, as the
// find bar's rule), in the same page, until the next frame.
const PLAIN = `
  const [word, text, done] = arguments;
  requestAnimationFrame(() => setTimeout(() => {
    const t0 = performance.now();
    const hay = text.toLowerCase();
    let n = 0;
    for (let at = hay.indexOf(word); at >= 0; at = hay.indexOf(word, at + word.length)) n += 1;
    requestAnimationFrame(() => setTimeout(() => done({ ms: performance.now() - t0, n })));
  }));`;

// task: the input's handler, all of it; frame: until the next frame's callbacks
// start; the rest are the page's own measures (matches: the text search and the
// match list; decorations: the drawn set; update: the view's whole update;
// visible: the drawn part measured; count, reveal: the label and the move to the
// current match; scroll, follow: the next frame's scroll into view and the drawn
// part following it).
function breakdown(runs) {
  const names = [...new Set(runs.flatMap((r) => Object.keys(r)))];
  return names.map((name) => `${name} ${median(runs.map((r) => r[name] ?? 0)).toFixed(1)}`).join(', ');
}

const WORDS = {
  generated: ['markdown', 'alpha', 'gamma', 'editor', 'render', 'heading', 'paint', 'delta', 'table', 'block', 'words', 'beta', 'pane', 'list', 'code', 'link', 'text'],
  real: ['the', 'and', 'for', 'this', 'with', 'that', 'you', 'are', 'from', 'not', 'can', 'will', 'all', 'use', 'have', 'your', 'which'],
};

for (const [kind, text] of [
  ['generated', generateMarkdown(BYTES)],
  ['real', realMarkdown(BYTES).text],
]) {
  const { app, dir } = await openDocument(text);
  try {
    await app.driver.manage().setTimeouts({ script: 600000 });
    const loadAtStart = loadavg();
    const ours = [];
    const parts = [];
    const plain = [];
    const counts = [];
    let first = null;
    for (let r = 0; r <= RUNS; r++) {
      const word = WORDS[kind][r % WORDS[kind].length];
      const found = await app.driver.executeAsyncScript(SEARCH, word);
      const peer = await app.driver.executeAsyncScript(PLAIN, word, text);
      if (r === 0) {
        first = { word, ms: found.ms, peer: peer.ms };
        continue;
      }
      ours.push(found.ms);
      parts.push(found.parts);
      plain.push(peer.ms);
      counts.push(`${word} ${found.count.replace(/^\d+\//, '')}/${peer.n}`);
    }
    const a = median(ours);
    const b = median(plain);
    console.log(
      `find in ${SIZE} of ${kind} Markdown, a new word each run (vaxel's count/indexOf's count: ${counts.join(', ')}): vaxel ${a.toFixed(1)} ms [${ours.map((x) => x.toFixed(0)).join(', ')}], ` +
        `indexOf over the whole Markdown to the next frame ${b.toFixed(1)} ms [${plain.map((x) => x.toFixed(0)).join(', ')}], ratio ${(a / b).toFixed(2)} (target ≤ 3); ` +
        `first search after opening ("${first.word}") ${first.ms.toFixed(0)} ms against ${first.peer.toFixed(0)} ms (load average ${loadAtStart} at the start, ${loadavg()} at the end)`,
    );
    console.log(`  breakdown, medians in ms: ${breakdown(parts)}`);
  } finally {
    await app.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  // A user rarely searches within a second of opening: the same first search
  // after a pause, in which the program reads the document's texts ahead.
  const again = await openDocument(text);
  try {
    await again.app.driver.manage().setTimeouts({ script: 600000 });
    await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
    const word = WORDS[kind][0];
    const found = await again.app.driver.executeAsyncScript(SEARCH, word);
    const peer = await again.app.driver.executeAsyncScript(PLAIN, word, text);
    console.log(`  first search ${PAUSE_MS} ms after opening ("${word}"): ${found.ms.toFixed(0)} ms against ${peer.ms.toFixed(0)} ms (load average ${loadavg()})`);
  } finally {
    await again.app.stop();
    rmSync(again.dir, { recursive: true, force: true });
  }
}

const many = await openDocument('# Many\n\n' + 'ab '.repeat(REPLACED) + '\n');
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
  console.log(`replace all, ${REPLACED} matches: ${replaced.toFixed(0)} ms to the next frame (load average ${loadavg()})`);
} finally {
  await many.app.stop();
  rmSync(many.dir, { recursive: true, force: true });
}
