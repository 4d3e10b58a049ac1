// Exports against the real program: the typesetting helper must not outlive it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, until } from './harness.mjs';

// Process ids whose command line holds `needle`, with their parent's id.
function processes(needle) {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8');
      if (!cmdline.includes(needle)) continue;
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      found.push({ pid: Number(name), ppid, cmdline });
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

// The processor time process `pid` has used so far, all its threads together.
function cpuSeconds(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  // utime and stime, fields 14 and 15 of the line, in clock ticks of 1/100 s.
  return (Number(fields[11]) + Number(fields[12])) / 100;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
};

let app;
after(async () => app && (await app.stop({ remove: true })));

test('killing the program during a stuck export ends the typesetting helper', async () => {
  app = await startApp();
  const program = processes(`--test-dialogs=${join(app.dir, 'dialogs.json')}`).find((p) => p.cmdline.startsWith('/'));
  assert.ok(program, 'the program runs');
  // A block that once hung the engine's highlighting: the export is under way, stuck or not.
  const stuck = '```js\n/**\n */\n  return start\n  /** @type {State} */\n```\n';
  const options = { paper: 'a4', marginMm: 22, header: ['', '', ''], footer: ['', '', ''], title: 'T', date: 'd' };
  app.invoke('export_pdf', { path: join(app.work, 'stuck.pdf'), markdown: stuck, options }).catch(() => {});
  const helper = await until(
    () => processes('helper.js').find((p) => p.ppid === program.pid),
    15000,
    'the typesetting helper to start',
  );
  // Once the helper has started and is at work on the export, the program ends without warning.
  await until(() => cpuSeconds(helper.pid) >= 1, 60000, 'the helper at work');
  assert.ok(alive(helper.pid));
  process.kill(program.pid, 'SIGKILL');
  await until(() => !alive(helper.pid), 10000, 'the helper to end with the program');
});
