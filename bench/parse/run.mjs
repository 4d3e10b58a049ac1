// The page's parse of large documents in the real program under Xvfb: the
// generated 1 MB and 5 MB documents of bench/open_large are opened from the
// command line, and the page's measure of the load's parse and conversion
// ("vaxel-parse": Markdown to editor document, before any drawing) is read,
// beside the program's start (the harness's clock) → the pane editable and painted.
//
//   node bench/parse/run.mjs        (after ./scripts/build)
//   BENCH_SIZES="1 MB" BENCH_RUNS=3 BENCH_PEER=/path/to/other/vaxel node bench/parse/run.mjs
//
// With BENCH_PEER, every opening is made with both programs in turn (a build
// that reads with remark's tokeniser, say) and both figures are printed. The
// same two readings of the same texts in the page tests' engine are printed by
// bench/parse_corpus.
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';
import { SMOKE, loadavg, median } from '../stats.mjs';

const ALL_SIZES = SMOKE
  ? [['20 KB', 20 * 1024]]
  : [
      ['1 MB', 1024 * 1024],
      ['5 MB', 5 * 1024 * 1024],
    ];
const SIZES = process.env.BENCH_SIZES && !SMOKE ? ALL_SIZES.filter(([label]) => process.env.BENCH_SIZES.split(',').includes(label)) : ALL_SIZES;
const RUNS = Number(process.env.BENCH_RUNS ?? 1);

async function openOnce(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-'));
  const app = await startApp({ dir, files: { 'big.md': generateMarkdown(bytes) }, args: [join(dir, 'work', 'big.md')] });
  try {
    await until(() => app.eval('return document.documentElement.dataset.startupPainted'), 300000, 'painted');
    const page = await app.eval(`
      const parses = performance.getEntriesByName('vaxel-parse');
      return { origin: performance.timeOrigin, painted: Number(document.documentElement.dataset.startupPainted),
               parse: parses.length ? parses[parses.length - 1].duration : null, title: document.title,
               notice: document.getElementById('toast')?.textContent ?? '' };`);
    if (!page.title.startsWith('big.md') || page.parse === null) throw new Error(`not loaded: ${page.notice || JSON.stringify(page)}`);
    return { parse: page.parse, total: page.origin + page.painted - app.launchedAt };
  } finally {
    await app.stop({ remove: true });
  }
}

/** One opening by the program at `binary`, in a process of its own (the harness takes the program from the environment). */
function openWith(binary, bytes) {
  const result = spawnSync(process.execPath, [fileURLToPath(import.meta.url), '--open', String(bytes)], {
    env: { ...process.env, E2E_BINARY: binary },
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const line = result.stdout.trim().split('\n').pop();
  if (result.status !== 0 || !line) throw new Error(`opening with ${binary} failed`);
  return JSON.parse(line);
}

const show = (runs) => {
  const parse = median(runs.map((r) => r.parse)) / 1000;
  const total = median(runs.map((r) => r.total)) / 1000;
  return `parse + conversion ${parse.toFixed(2)} s, start → editable, painted ${total.toFixed(2)} s (load ${loadavg()})`;
};

if (process.argv[2] === '--open') {
  console.log(JSON.stringify(await openOnce(Number(process.argv[3]))));
} else {
  const ours = process.env.E2E_BINARY ?? fileURLToPath(new URL('../../build/vaxel', import.meta.url));
  const peer = process.env.BENCH_PEER;
  for (const [label, bytes] of SIZES) {
    const runs = { ours: [], peer: [] };
    for (let i = 0; i < RUNS; i++) {
      runs.ours.push(openWith(ours, bytes));
      if (peer) runs.peer.push(openWith(peer, bytes));
    }
    console.log(`${label} (median of ${RUNS}): vaxel ${show(runs.ours)}`);
    if (peer) {
      const ratio = median(runs.peer.map((r) => r.parse)) / median(runs.ours.map((r) => r.parse));
      console.log(`${label} (median of ${RUNS}): peer  ${show(runs.peer)}; parse ratio peer/vaxel ${ratio.toFixed(1)}x`);
    }
  }
}
