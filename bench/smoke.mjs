// Every bench once, on a tiny input (BENCH_SMOKE=1 or its own small knobs), so
// that a change to the program's structure cannot leave a bench broken unseen.
// The figures printed here mean nothing; only whether each bench ran to its end.
//
//   node bench/smoke.mjs            (after ./scripts/build; the test script runs it)
//   node bench/smoke.mjs find open_large     (only the benches named)
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const repo = fileURLToPath(new URL('..', import.meta.url));
const SMOKE = { BENCH_SMOKE: '1' };

/** name, command and arguments (from the repository's root), and the environment added. */
const BENCHES = [
  ['startup', ['node', 'bench/startup/run.mjs', '1'], SMOKE],
  ['open_large', ['node', 'bench/open_large/run.mjs'], SMOKE],
  ['idle_large', ['node', 'bench/idle_large/run.mjs'], SMOKE],
  ['find', ['node', 'bench/find/run.mjs'], SMOKE],
  ['source_mode', ['node', 'bench/source_mode/run.mjs'], SMOKE],
  ['export_flow', ['node', 'bench/export_flow/run.mjs'], SMOKE],
  ['parse', ['node', 'bench/parse/run.mjs'], SMOKE],
  ['parse_corpus', ['node', 'bench/parse_corpus/run.mjs'], SMOKE],
  ['roundtrip', ['node', 'bench/roundtrip/run.mjs'], { BENCH_LIMIT: '3' }],
  ['large_files', ['node', 'bench/large_files/run.mjs'], SMOKE],
  ['terminal', ['node', 'bench/terminal/run.mjs', '1', '5', '2'], {}],
  ['terminal_breakdown', ['node', 'bench/terminal/breakdown.mjs', '1', '2'], {}],
  ['command_call', ['node', 'bench/command_call/run.mjs'], { BENCH_CALLS: '20' }],
  ['browser', ['node', 'bench/browser/run.mjs', '1'], {}],
  ['search_folder', ['bench/search_folder'], SMOKE],
  ['render_html', ['bench/render_html/run'], { RUNS: '1' }],
  ['pdf_export', ['bench/pdf_export/run', 'build', '1', '20'], {}],
  ['history', ['bench/history/run'], { RUNS: '1' }],
  ['http', ['bench/http/run'], { N: '5', M: '1' }],
  ['spell', ['bench/spell/run'], { RUNS: '1', BENCH_SMOKE: '1' }],
  ['export_corpus', ['bench/export_corpus/run', '1'], SMOKE],
];

const only = process.argv.slice(2);
const failed = [];
for (const [name, [command, ...args], env] of BENCHES) {
  if (only.length && !only.includes(name)) continue;
  const started = Date.now();
  console.log(`--- bench ${name}`);
  const run = spawnSync(command, args, { cwd: repo, env: { ...process.env, ...env }, stdio: ['ignore', 'inherit', 'inherit'], timeout: 15 * 60 * 1000 });
  const seconds = ((Date.now() - started) / 1000).toFixed(0);
  if (run.status !== 0) {
    failed.push(name);
    console.log(`--- bench ${name} FAILED (${run.error?.message ?? `status ${run.status}, signal ${run.signal}`}) after ${seconds} s`);
  } else console.log(`--- bench ${name} ran (${seconds} s)`);
}
if (failed.length) {
  console.log(`benches that did not run to their end: ${failed.join(', ')}`);
  process.exit(1);
}
console.log('every bench ran on its tiny input');
