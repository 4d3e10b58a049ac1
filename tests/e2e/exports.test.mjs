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
  // The engine's highlighting never finishes on this code block.
  const stuck = '```js\n/**\n */\n  return start\n  /** @type {State} */\n```\n';
  const options = { paper: 'a4', marginMm: 22, header: ['', '', ''], footer: ['', '', ''], title: 'T', date: 'd' };
  app.invoke('export_pdf', { path: join(app.work, 'stuck.pdf'), markdown: stuck, options }).catch(() => {});
  const helper = await until(
    () => processes('helper.js').find((p) => p.ppid === program.pid),
    15000,
    'the typesetting helper to start',
  );
  // Let it get stuck in the compilation, then end the program without warning.
  await new Promise((r) => setTimeout(r, 2000));
  assert.ok(alive(helper.pid));
  process.kill(program.pid, 'SIGKILL');
  await until(() => !alive(helper.pid), 10000, 'the helper to end with the program');
});
