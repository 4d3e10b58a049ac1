// Terminal benchmark, both figures against a bare xterm.js page in the same WebKitGTK:
//  1. `cat` of a 50 MB text file until its last byte is drawn (target ≤ 1.5×);
//  2. keystroke → echo drawn, p95, with an idle shell (target ≤ 16.7 ms above the bare page).
// Usage: node bench/terminal/run.mjs [megabytes] [keys] [rounds]   (after ./scripts/build)
// The first round is cold on both sides (the script engine has not compiled the
// parser yet); the later rounds are warm and their median is reported beside it.
import { execFile } from 'node:child_process';
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { median, loadavg } from '../stats.mjs';
import { treeCpuMs, treeMainThreadCpuMs } from '../processTree.mjs';
import { bareRun, buildBare, startPageServer, startVaxel, vaxelClear, vaxelEcho, vaxelFlood, writeTextFile } from './sides.mjs';

const run = promisify(execFile);
const megabytes = Number(process.argv[2] ?? 50);
const keys = Number(process.argv[3] ?? 40);
const rounds = Number(process.argv[4] ?? 3);
const bytes = megabytes * 1024 * 1024;

const sorted = (xs) => [...xs].sort((a, b) => a - b);
const p95 = (xs) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];

// Rounds alternate the sides: the program's flood, then the bare page's. One bare
// window serves every round, so both sides are cold in the first and warm after.
const floodRounds = (app, binary, server, grid, file) =>
  bareRun(binary, server, { mode: 'flood', bytes: String(bytes), ...grid }, async (env, barePid) => {
    // CPU time of each side's whole process tree over its flood: on a loaded
    // machine it moves far less than the time until drawn. And that of the web
    // process's main thread alone, which parses and draws on both sides.
    const floods = { vaxel: [], bare: [], vaxelCpu: [], bareCpu: [], vaxelMain: [], bareMain: [] };
    const appPid = await app.pid();
    const webMain = (pid) => treeMainThreadCpuMs(pid, 'WebKitWebProces');
    for (let i = 0; i < rounds; i++) {
      await vaxelClear(app);
      let [cpu, main] = [treeCpuMs(appPid), webMain(appPid)];
      floods.vaxel.push(await vaxelFlood(app, file, i));
      floods.vaxelCpu.push(treeCpuMs(appPid) - cpu);
      floods.vaxelMain.push(webMain(appPid) - main);
      [cpu, main] = [treeCpuMs(barePid), webMain(barePid)];
      server.go();
      floods.bare.push((await server.nextResult()).floodMs);
      floods.bareCpu.push(treeCpuMs(barePid) - cpu);
      floods.bareMain.push(webMain(barePid) - main);
      console.log(`round ${i + 1}: vaxel ${floods.vaxel[i].toFixed(0)} ms (CPU ${floods.vaxelCpu[i].toFixed(0)} ms, web main thread ${floods.vaxelMain[i].toFixed(0)} ms), ` +
        `bare ${floods.bare[i].toFixed(0)} ms (CPU ${floods.bareCpu[i].toFixed(0)} ms, web main thread ${floods.bareMain[i].toFixed(0)} ms), load ${loadavg()}`);
    }
    return floods;
  });

const bareEcho = (binary, server, grid) =>
  bareRun(binary, server, { mode: 'echo', keys: String(keys), ...grid }, async (env) => {
    await server.nextResult(); // the page is up and listening
    const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', '^bare-xterm$'], { env });
    await run('xdotool', ['windowfocus', '--sync', stdout.trim().split('\n').pop()], { env });
    await new Promise((r) => setTimeout(r, 500));
    await run('xdotool', ['type', '--delay', '60', 'q'.repeat(keys)], { env });
    return (await server.nextResult()).latencies;
  });

const file = join('/tmp', `vaxel-bench-cat-${process.pid}.txt`);
const bare = join('/tmp', `vaxel-bench-bare-xterm-${process.pid}`);
writeTextFile(file, bytes);
buildBare(bare);
const server = await startPageServer();
const { app, rows, cols, font } = await startVaxel();
try {
  const grid = { rows: String(rows), cols: String(cols), font };
  const floods = await floodRounds(app, bare, server, grid, file);
  const echoes = { vaxel: await vaxelEcho(app, keys), bare: await bareEcho(bare, server, grid) };
  const [v, b] = [floods.vaxel[0], floods.bare[0]];
  console.log(`cat of ${megabytes} MB until drawn, first (cold): vaxel ${v.toFixed(0)} ms (${(megabytes / (v / 1000)).toFixed(1)} MB/s), bare xterm.js ${b.toFixed(0)} ms, ratio ${(v / b).toFixed(2)} (target ≤ 1.5)`);
  const cpuLine = (what, v, b) => {
    const [vw, bw] = [median(v.slice(1)), median(b.slice(1))];
    console.log(`${what} over the first flood: vaxel ${v[0].toFixed(0)} ms, bare ${b[0].toFixed(0)} ms, ratio ${(v[0] / b[0]).toFixed(2)}` +
      (rounds > 1 ? `; warm median: vaxel ${vw.toFixed(0)} ms, bare ${bw.toFixed(0)} ms, ratio ${(vw / bw).toFixed(2)}` : ''));
  };
  cpuLine('CPU time of each process tree', floods.vaxelCpu, floods.bareCpu);
  cpuLine("CPU time of the web process's main thread", floods.vaxelMain, floods.bareMain);
  if (rounds > 1) {
    const [vw, bw] = [median(floods.vaxel.slice(1)), median(floods.bare.slice(1))];
    console.log(`cat of ${megabytes} MB until drawn, median of ${rounds - 1} warm: vaxel ${vw.toFixed(0)} ms (${(megabytes / (vw / 1000)).toFixed(1)} MB/s), bare xterm.js ${bw.toFixed(0)} ms, ratio ${(vw / bw).toFixed(2)} (target ≤ 1.5)`);
  }
  const [ev, eb] = [p95(echoes.vaxel), p95(echoes.bare)];
  console.log(`keystroke → echo drawn, p95 of ${keys}: vaxel ${ev.toFixed(1)} ms (median ${median(echoes.vaxel).toFixed(1)}), bare xterm.js ${eb.toFixed(1)} ms (median ${median(echoes.bare).toFixed(1)}), difference ${(ev - eb).toFixed(1)} ms (target ≤ 16.7)`);
  console.log(`(grid ${rows}×${cols}; Xvfb, software rendering, compositing off; vaxel under WebDriver automation)`);
} finally {
  await app.stop({ remove: true });
  server.close();
  rmSync(file, { force: true });
  rmSync(bare, { force: true });
}
