// Cost of one command call through each channel, in the real program under Xvfb:
// 2,000 sequential calls of a command that does almost nothing, timed in the
// page. Run it against this build and against an earlier build (its peer) to see
// what the caller checks cost:
//
//   node bench/command_call/run.mjs [peer-binary]
import { median } from '../stats.mjs';

const CALLS = Number(process.env.BENCH_CALLS ?? 2000);
const ROUNDS = 3;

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
    return { message: median(figures.message), bytes: median(figures.bytes) };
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
