// Compares the editor's fast Markdown reading with remark's on a corpus of real
// documents (see corpus.test.ts).  node bench/parse_corpus/run.mjs
//   BENCH_LIMIT=n: the first n files; BENCH_REPORT=path: where the differing files are listed.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const ui = fileURLToPath(new URL('../../ui', import.meta.url));
const config = fileURLToPath(new URL('./vitest.config.mts', import.meta.url));
const result = spawnSync('npx', ['vitest', 'run', '--config', config, '--reporter=dot'], { cwd: ui, stdio: 'inherit' });
process.exit(result.status ?? 1);
