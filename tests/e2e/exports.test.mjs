// Exports against the real program: the typesetting helper must not outlive it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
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

test('killing the program during a Word export ends pandoc, and what the run left is removed when next looked at', async () => {
  let rows = `| ${Array.from({ length: 30 }, (_, i) => `c${i}`).join(' | ')} |\n|${'---|'.repeat(30)}\n`;
  for (let r = 0; r < 1500; r++) rows += `| ${Array.from({ length: 30 }, (_, i) => `r${r}x${i} w`).join(' | ')} |\n`;
  // A temporary folder of the test's own, to see exactly what the run leaves there.
  const tmp = mkdtempSync(join(tmpdir(), 'vaxel-e2e-tmp-'));
  const killed = await startApp({ env: { TMPDIR: tmp } });
  const dir = killed.dir;
  const work = killed.work;
  const program = await killed.pid();
  killed.invoke('export_pandoc', { path: join(work, 'big.docx'), markdown: rows, format: 'docx', baseDir: work }).catch(() => {});
  // pandoc writing the file from its tree, a child of the program.
  const writer = await until(
    () => processes('pandoc').find((p) => p.ppid === program && p.cmdline.includes('json\0-t\0docx')),
    60000,
    'pandoc to write the file',
  );
  const leftovers = () => readdirSync(work).filter((n) => /^\.vaxel-export-\w{6}\.docx$/.test(n));
  const pictureFolders = () => readdirSync(tmp).filter((n) => /^vaxel-pandoc-\w{6}$/.test(n));
  assert.equal(leftovers().length, 1, 'the export writes beside its target');
  // pandoc runs in the run's private picture folder.
  assert.equal(readlinkSync(`/proc/${writer.pid}/cwd`), join(tmp, pictureFolders()[0]));
  process.kill(program, 'SIGKILL');
  await until(() => !alive(writer.pid), 10000, 'pandoc to end with the program');
  await killed.stop();
  assert.equal(existsSync(join(work, 'big.docx')), false);
  assert.equal(leftovers().length, 1, 'the killed run left its temporary file');
  assert.equal(pictureFolders().length, 1, 'the killed run left its picture folder');
  writeFileSync(join(work, '.vaxel-export-notes.txt'), 'the user\u2019s own');
  mkdirSync(join(tmp, 'vaxel-pandoc-mine'), { mode: 0o700 });

  const restarted = await startApp({ dir, env: { TMPDIR: tmp } });
  try {
    await until(async () => {
      const listed = await restarted.invoke('list_dir', { path: work });
      assert.ok(listed.ok, listed.error);
      return leftovers().length === 0;
    }, 30000, 'the leftover to go when the folder is listed');
    assert.ok(existsSync(join(work, '.vaxel-export-notes.txt')));
    await until(async () => {
      const exported = await restarted.invoke('export_pandoc', { path: join(work, 'small.docx'), markdown: 'x', format: 'docx', baseDir: work });
      assert.ok(exported.ok, exported.error);
      return pictureFolders().length === 0;
    }, 30000, 'the picture folder to go at the next Word export');
    assert.ok(existsSync(join(tmp, 'vaxel-pandoc-mine')));
  } finally {
    await restarted.stop({ remove: true });
    rmSync(tmp, { recursive: true, force: true });
  }
});
