// Large files and huge folders in the real program under Xvfb, against a peer
// build (an earlier vaxel) measured in the same run:
//
//   node bench/large_files/run.mjs [peer-binary]
//
// - reading a 50 MiB file, 1,000 concurrent reads of a 1 MB file and listing a
//   folder of 100,000 files: how long the answer takes and the longest stall of
//   the window meanwhile (the longest gap between answers of a quick command sent
//   in a loop: it needs both the page's thread and the program's main thread);
// - opening that folder in the sidebar: time to its first entries, the longest
//   stall until they show, and the memory of the process tree afterwards (PSS);
//   then 6 s of the tree's timed refreshes of the unchanged folder, and a file
//   added to it: time until the tree shows it, and the longest stall meanwhile;
// - opening the 50 MiB file and a file of one 10 MB line in the editor: time until
//   its text is on screen, the longest stall meanwhile, memory afterwards.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { childPids, treePrivateKb, treePssKb } from '../processTree.mjs';
import { SMOKE, loadavg } from '../stats.mjs';

const FOLDER_FILES = SMOKE ? 100 : Number(process.env.BENCH_FOLDER_FILES ?? 100_000);
/** The large file is 50 MiB, its one long line 10 MB; a few hundred KB each in a smoke run. */
const SCALE = SMOKE ? 1 / 100 : 1;
const STEP_TIMEOUT_MS = 120_000;
/** BENCH_STEPS=list,sidebar runs only those steps (read50, reads1000, list, sidebar, open50, openLine). */
const STEPS = process.env.BENCH_STEPS ? new Set(process.env.BENCH_STEPS.split(',')) : null;
const runs = (step) => !STEPS || STEPS.has(step);

function makeFixtures() {
  const dir = mkdtempSync(join(tmpdir(), 'vaxel-bench-large-'));
  writeFileSync(join(dir, 'big50.md'), 'word '.repeat(Math.round(SCALE * 10 * 1024 * 1024)));
  writeFileSync(join(dir, 'line10.md'), 'x'.repeat(Math.round(SCALE * 10_000_000)));
  writeFileSync(join(dir, 'one1mb.md'), ('# Title\n\n' + 'Some words of text. '.repeat(50) + '\n\n').repeat(1000).slice(0, 1_000_000));
  const folder = join(dir, 'huge');
  mkdirSync(folder);
  for (let i = 0; i < FOLDER_FILES; i++) writeFileSync(join(folder, `note-${String(i).padStart(6, '0')}.md`), '');
  return { dir, folder };
}

const treePssMb = (pid) => treePssKb(pid) / 1024;

// Runs one of the works below while a quick command is sent in a loop; answers
// {ms, stallMs, value} or {error}. (The page's policy forbids building code from
// text, so the works are written out here.)
const STALL_SCRIPT = `
  const [kind, arg, limitMs, done] = arguments;
  const invoke = (c, a) => window.vaxel.invoke(c, a);
  const until = async (test) => { for (;;) { const v = test(); if (v) return v; await new Promise((r) => setTimeout(r, 5)); } };
  const works = {
    read: async () => (await invoke('read_text_file', { path: arg })).length,
    reads: async () => (await Promise.all(Array.from({ length: ${SMOKE ? 10 : 1000} }, () => invoke('read_text_file', { path: arg }).then((t) => t.length)))).length,
    list: async () => (await invoke('list_dir', { path: arg })).length,
    // The tree's form of the listing, as text (its entries are read in the sidebar step).
    listCompact: async () => (await window.vaxel.invoke('list_dir_compact', { path: arg }, { headers: { 'x-vaxel-answer': 'text' } })).length,
    sidebar: async () => {
      window.__vaxel.dispatch('menu', 'open_folder');
      await until(() => document.querySelector('#tree button.tree-item'));
      return document.querySelectorAll('#tree button.tree-item').length;
    },
    shows: async () => {
      await until(() => document.querySelector('#tree button.tree-item[data-path="' + arg + '"]'));
      return document.querySelectorAll('#tree button.tree-item').length;
    },
    idle: async () => {
      await new Promise((r) => setTimeout(r, arg));
      return document.hasFocus() ? 'focused' : 'unfocused';
    },
    open: async () => {
      window.__vaxel.dispatch('menu', 'open');
      return until(() => {
        if (document.querySelector('.pane.active .pane-large .cm-line')) return 'shown';
        if (document.title.startsWith(arg) && document.querySelector('.pane.active .ProseMirror p')) return 'shown';
        const toast = document.getElementById('toast');
        if (toast && !toast.hidden && /too large/.test(toast.textContent) && !/source mode/.test(toast.textContent)) return 'refused: ' + toast.textContent;
        return null;
      });
    },
  };
  let last = performance.now(), worst = 0, running = true;
  const pinger = (async () => {
    while (running) {
      await invoke('plugin:app|version');
      const now = performance.now();
      worst = Math.max(worst, now - last);
      last = now;
    }
  })();
  const t = performance.now();
  const timeout = new Promise((_, reject) => setTimeout(() => reject(new Error('timed out')), limitMs));
  Promise.race([works[kind](), timeout]).then(
    async (value) => {
      const ms = performance.now() - t; running = false; await pinger;
      // The page's own share: the longest putting of a listing into the tree.
      const applied = performance.getEntriesByName('vaxel-tree-apply').filter((e) => e.startTime >= t).map((e) => e.duration);
      done({ ms, stallMs: worst, value, treeApplyMs: applied.length ? Math.max(...applied) : undefined });
    },
    async (error) => { running = false; await pinger; done({ error: String((error && error.message) || error) }); },
  );`;

/** A step whose program grows past this is stopped (the machine is shared). */
const MEMORY_CAP_MB = Number(process.env.BENCH_MEMORY_CAP_MB ?? 5000);

// Runs a step and samples the memory of the program's process tree meanwhile;
// a step that passes the cap ends the program and is reported as such.
async function stalled(app, kind, arg) {
  await app.driver.manage().setTimeouts({ script: STEP_TIMEOUT_MS + 10_000 });
  const pid = await app.pid();
  let peakMb = 0;
  let capped = false;
  const sampler = setInterval(() => {
    peakMb = Math.max(peakMb, treePssMb(pid));
    if (peakMb > MEMORY_CAP_MB && !capped) {
      capped = true;
      for (const child of childPids(pid)) try { process.kill(child, 'SIGKILL'); } catch {}
    }
  }, 500);
  try {
    const r = await app.driver.executeAsyncScript(STALL_SCRIPT, kind, arg, STEP_TIMEOUT_MS);
    console.error(`${kind}: ${JSON.stringify(r)}`);
    return { ...r, peakMb };
  } catch (error) {
    if (capped) return { error: `stopped past ${MEMORY_CAP_MB} MB`, peakMb };
    return { error: String(error.message ?? error).slice(0, 200), peakMb };
  } finally {
    clearInterval(sampler);
  }
}

async function measure(binary, fx) {
  process.env.E2E_BINARY = binary;
  const { startApp } = await import(`../../tests/e2e/harness.mjs?${encodeURIComponent(binary)}`);
  // Each step in a program of its own, so one step's memory or failure never weighs on the next.
  const withApp = async (step) => {
    const app = await startApp();
    try {
      await app.eval('return 1');
      return await step(app);
    } finally {
      await app.stop({ remove: true });
    }
  };
  const settledPss = async (app, r, ms) => {
    await new Promise((resolve) => setTimeout(resolve, ms));
    if (!r.error) {
      const pid = await app.pid();
      r.pssMb = treePssMb(pid);
      r.privateMb = treePrivateKb(pid) / 1024;
    }
    return r;
  };
  const out = {};
  if (runs('read50')) out.read50 = await withApp((app) => stalled(app, 'read', join(fx.dir, 'big50.md')));
  if (runs('reads1000')) out.reads1000 = await withApp((app) => stalled(app, 'reads', join(fx.dir, 'one1mb.md')));
  if (runs('list')) out.list = await withApp((app) => stalled(app, 'list', fx.folder));
  if (runs('list')) out.listCompact = await withApp((app) => stalled(app, 'listCompact', fx.folder));
  if (runs('sidebar')) await withApp(async (app) => {
    app.answerDialogs([fx.folder]);
    await app.focus();
    out.sidebar = await settledPss(app, await stalled(app, 'sidebar', null), 5000);
    // The tree refreshes every 2 s while the window has focus.
    if (out.sidebar.error) return;
    out.refresh = await stalled(app, 'idle', 6000);
    // With a file chosen in the tree, as when one was opened from it. The new file
    // sorts first among the files, so it is drawn; the next timed refresh shows it.
    await app.eval(`document.querySelector('#tree button.tree-item:not(.dir)').click()`);
    const added = join(fx.folder, 'a-new.md');
    writeFileSync(added, '');
    try {
      out.added = await stalled(app, 'shows', added);
    } finally {
      rmSync(added, { force: true });
    }
  });
  for (const [key, name] of [['open50', 'big50.md'], ['openLine', 'line10.md']]) {
    if (!runs(key)) continue;
    out[key] = await withApp(async (app) => {
      app.answerDialogs([join(fx.dir, name)]);
      return settledPss(app, await stalled(app, 'open', name), 3000);
    });
  }
  return out;
}

const fx = makeFixtures();
try {
  const ours = await measure(process.env.E2E_BINARY_OURS ?? new URL('../../build/vaxel', import.meta.url).pathname, fx);
  const peer = process.argv[2] ? await measure(process.argv[2], fx) : null;
  const show = (r) => {
    if (!r) return '-';
    if (r.error) return r.error + (r.peakMb ? ` (peak PSS ${r.peakMb.toFixed(0)} MB)` : '');
    const parts = [`${(r.ms / 1000).toFixed(2)} s`, `longest stall ${r.stallMs.toFixed(0)} ms`];
    if (r.treeApplyMs != null) parts.push(`longest tree apply ${r.treeApplyMs.toFixed(0)} ms`);
    if (r.pssMb !== undefined) parts.push(`PSS after ${r.pssMb.toFixed(0)} MB (private ${r.privateMb.toFixed(0)} MB)`);
    if (r.peakMb) parts.push(`peak PSS ${r.peakMb.toFixed(0)} MB`);
    if (typeof r.value === 'string' && r.value !== 'shown') parts.push(r.value);
    if (typeof r.value === 'number') parts.push(`answer ${r.value}`);
    return parts.join(', ');
  };
  console.log(`load ${loadavg()}`);
  const rows = [
    ['read_text_file 50 MiB', 'read50'],
    ['1,000 concurrent reads of 1 MB', 'reads1000'],
    [`list_dir of ${FOLDER_FILES} files`, 'list'],
    [`list_dir_compact of ${FOLDER_FILES} files (the tree's listing; answer in characters)`, 'listCompact'],
    [`sidebar: first entries of ${FOLDER_FILES} files`, 'sidebar'],
    ['sidebar: 6 s with that folder open (refreshes)', 'refresh'],
    ['sidebar: a file added to that folder, until the tree shows it', 'added'],
    ['open 50 MiB in the editor', 'open50'],
    ['open one 10 MB line', 'openLine'],
  ];
  for (const [label, key] of rows) {
    if (!(key in ours)) continue;
    console.log(`${label}\n  vaxel ${show(ours[key])}` + (peer ? `\n  peer  ${show(peer[key])}` : ''));
    const a = ours[key], b = peer?.[key];
    if (a && b && !a.error && !b.error && !String(b.value).startsWith('refused')) {
      console.log(`  ratio time ${(a.ms / b.ms).toFixed(2)}, stall ${(a.stallMs / b.stallMs).toFixed(2)}` +
        (a.pssMb && b.pssMb ? `, memory ${(a.pssMb / b.pssMb).toFixed(2)}` : ''));
    }
  }
} finally {
  rmSync(fx.dir, { recursive: true, force: true });
}
