// The page's parse of large documents in the real program under Xvfb: the
// generated 1 MB and 5 MB documents of bench/open_large are opened from the
// command line, and the page's measure of the load's parse and conversion
// ("vaxel-parse": Markdown to editor document, before any drawing) is read,
// beside process start → the pane editable and painted.
//
//   node bench/parse/run.mjs        (after ./scripts/build)
//   BENCH_SIZES="1 MB" BENCH_RUNS=3 node bench/parse/run.mjs
//
// The same reading on the same texts with remark's tokeniser and with the fast
// one, in one run, is printed by bench/parse_corpus (page tests' engine).
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp, until } from '../../tests/e2e/harness.mjs';
import { generateMarkdown } from '../open_large/generate.mjs';

const ALL_SIZES = [
  ['1 MB', 1024 * 1024],
  ['5 MB', 5 * 1024 * 1024],
];
const SIZES = process.env.BENCH_SIZES ? ALL_SIZES.filter(([label]) => process.env.BENCH_SIZES.split(',').includes(label)) : ALL_SIZES;
const RUNS = Number(process.env.BENCH_RUNS ?? 1);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function processStartMs(dir) {
  const pid = execFileSync('pgrep', ['-n', '-f', '--', `--test-dialogs=${join(dir, 'dialogs.json')}`], { encoding: 'utf8' }).trim();
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const hz = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());
  const bootMs = Date.now() - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  return bootMs + (Number(fields[19]) / hz) * 1000;
}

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
    return { parse: page.parse, total: page.origin + page.painted - processStartMs(dir) };
  } finally {
    await app.stop({ remove: true });
  }
}

for (const [label, bytes] of SIZES) {
  const runs = [];
  for (let i = 0; i < RUNS; i++) runs.push(await openOnce(bytes));
  const parse = median(runs.map((r) => r.parse));
  const total = median(runs.map((r) => r.total));
  console.log(`${label}: page parse + conversion ${(parse / 1000).toFixed(2)} s; process start → editable, painted ${(total / 1000).toFixed(2)} s (median of ${RUNS})`);
}
