// Cost of one command call through each channel, in the real program under Xvfb:
// 2,000 sequential calls of a command that does almost nothing, timed in the
// page. Run it against this build and against an earlier build (its peer) to see
// what the caller checks cost. Then large calls, from the call to its answer:
// an argument of 1.5 MB and of 5 MB (text with quotes, backslashes, tabs and
// non-Latin characters, as documents have them) through each channel to a
// command that ignores it, and `write_text_file` of 5 MB to a file.
//
//   node bench/command_call/run.mjs [peer-binary]
import { median } from '../stats.mjs';

import { join } from 'node:path';
import { SMOKE, loadavg } from '../stats.mjs';

const CALLS = Number(process.env.BENCH_CALLS ?? (SMOKE ? 20 : 2000));
const ROUNDS = 3;
const LARGE_CALLS = SMOKE ? 1 : 7;
const LARGE_SIZES = SMOKE ? [10_000] : [1_500_000, 5_000_000];

async function measure(binary) {
  // The harness reads the program's path when it is loaded: one fresh copy per binary.
  process.env.E2E_BINARY = binary;
  const { startApp: start } = await import(`../../tests/e2e/harness.mjs?${encodeURIComponent(binary)}`);
  const app = await start();
  try {
    const figures = { message: [], bytes: [] };
    for (let round = 0; round < ROUNDS; round++) {
      const r = await app.driver.executeAsyncScript(
        `const [n, done] = [arguments[0], arguments[arguments.length - 1]];
         (async () => {
           let t = performance.now();
           for (let i = 0; i < n; i++) await window.vaxel.invoke('plugin:app|version');
           const message = (performance.now() - t) / n;
           t = performance.now();
           for (let i = 0; i < n; i++) await window.vaxel.invoke('read_image_file', { path: '/nonexistent.png' }).catch(() => {});
           const bytes = (performance.now() - t) / n;
           done({ message, bytes });
         })();`,
        CALLS,
      );
      figures.message.push(r.message);
      figures.bytes.push(r.bytes);
    }
    const large = await app.driver.executeAsyncScript(
      `const [sizes, calls, target, done] = arguments;
       (async () => {
         const line = 'A "quoted" line with a back\\\\slash,\\ttabs, é, 한국어 and 𝄞; ';
         const out = {};
         const time = async (call) => {
           const times = [];
           for (let i = 0; i < calls; i++) {
             const t = performance.now();
             await call();
             times.push(performance.now() - t);
           }
           times.sort((a, b) => a - b);
           return times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
         };
         for (const size of sizes) {
           const text = line.repeat(Math.ceil(size / line.length)).slice(0, size);
           const argsText = JSON.stringify({ text });
           for (const channel of ['message', 'bytes'])
             out[channel + ' ' + size] = await time(() => window.vaxel.invokeJsonText('plugin:app|version', argsText, channel));
           if (size === sizes[sizes.length - 1])
             out['write_text_file ' + size] = await time(() => window.vaxel.invoke('write_text_file', { path: target, content: text }));
         }
         done(out);
       })();`,
      LARGE_SIZES,
      LARGE_CALLS,
      join(app.work, 'large.md'),
    );
    return { message: median(figures.message), bytes: median(figures.bytes), large };
  } finally {
    await app.stop({ remove: true });
  }
}

const ours = await measure(process.env.E2E_BINARY_OURS ?? new URL('../../build/vaxel', import.meta.url).pathname);
const peerBinary = process.argv[2];
const peer = peerBinary ? await measure(peerBinary) : null;
const fmt = (ms) => `${(ms * 1000).toFixed(0)} µs`;
for (const channel of ['message', 'bytes']) {
  const line = `${channel.padEnd(8)} vaxel ${fmt(ours[channel])}/call`;
  console.log(peer ? `${line}   peer ${fmt(peer[channel])}/call   ratio ${(ours[channel] / peer[channel]).toFixed(2)}` : line);
}
console.log(`large calls, median of ${LARGE_CALLS}, from the call to its answer:`);
for (const name of LARGE_SIZES.flatMap((size) => ['message', 'bytes', 'write_text_file'].map((what) => `${what} ${size}`))) {
  const [what, size] = name.split(' ');
  const ms = ours.large[name];
  if (ms === undefined) continue;
  const line = `  ${what.padEnd(16)} ${(Number(size) / 1e6).toFixed(2)} MB   vaxel ${ms.toFixed(1)} ms`;
  const theirs = peer?.large[name];
  console.log(theirs !== undefined ? `${line}   peer ${theirs.toFixed(1)} ms   ratio ${(ms / theirs).toFixed(2)}` : line);
}
console.log(`(load average ${loadavg()})`);
